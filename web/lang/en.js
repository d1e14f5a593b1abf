// English interface texts, keyed by the Chinese source texts exactly as they stand in the markup
// and the code. Each screen adds its own group.
export default {
  // Top bar and navigation
  '查': 'Look up',
  '素材': 'Material',
  '今天': 'Today',
  '开口练': 'Speak',
  '我的词': 'My words',
  '对话': 'Chat',
  '统计': 'Stats',
  '设置': 'Settings',
  '云端': 'Cloud',
  '任何一屏按 / 直达;别处双击 Ctrl 划词也落到这里': 'Press / on any screen to come here; double-tap Ctrl elsewhere to send selected text here too',
  '唯一走云端的一屏': 'The only screen that goes to the cloud',
  '当前版本': 'Current version',
  '收起侧栏 (Ctrl+B)': 'Collapse sidebar (Ctrl+B)',
  '展开侧栏 (Ctrl+B)': 'Expand sidebar (Ctrl+B)',
  '收起侧栏': 'Collapse sidebar',
  '展开侧栏': 'Expand sidebar',
  '切换深 / 浅色': 'Switch dark / light',
  '切换主题': 'Switch theme',
  '网址已复制 —— 手机浏览器打开就能复习': 'Address copied — open it in your phone browser to review',
  '打不开链接': "Couldn't open the link",
  '未知链接目标:{0}': 'Unknown link target: {0}',
  '打不开链接:{0}': "Couldn't open the link: {0}",

  // Screens still empty
  '输入一句,或在任何地方双击 Ctrl 划词': 'Type a sentence, or double-tap Ctrl anywhere to grab selected text',
  '打开一个视频或文档': 'Open a video or a document',
  '今天的复习会出现在这里': "Today's reviews will show up here",
  '开口练一组,它们才会真的留下来。': 'Speak through a set, and they will really stick.',
  '和语言模型用日语聊几句': 'Chat a little in Japanese with the language model',
  '收藏的词会出现在这里': 'Words you save will show up here',
  '练得越多,这里越满': 'The more you practise, the fuller this gets',

  // First-start download bar
  '语音模型': 'speech model',
  '发音合成': 'speech synthesis',
  '词典': 'dictionary',
  '分词词典': 'segmentation dictionary',
  '资源清单': 'asset manifest',
  '下载中': 'downloading',
  '解压中': 'unpacking',
  '完成': 'done',
  '首次运行 · 正在准备{0}({1} {2}%)': 'First run · preparing the {0} ({1} {2}%)',
  '{0}下载失败,将稍后重试或降级运行': 'The {0} failed to download; will retry later or run with reduced features',

  // Update bar
  '下载更新中 {0}%…': 'Downloading update {0}%…',
  '查不到更新服务器 —— 检查网络后再试': "Can't reach the update server — check your connection and try again",
  '已经是最新版本({0})': "You're on the latest version ({0})",
  '已经是最新版本': "You're on the latest version",
  '新版本 {0} —— {1}': 'Version {0} — {1}',
  '有新版本 {0} 可更新': 'Version {0} is available',
  '发现新版本 {0}': 'Version {0} found',
  '准备更新…': 'Preparing the update…',
  '更新日志': 'Changelog',
  '更新': 'Update',
  '以后': 'Later',
  '检查更新': 'Check for updates',
  '查询中…': 'Checking…',

  // Settings
  '学习': 'Learning',
  '界面语言': 'Interface language',
  '只改界面文字,切换后重开窗口': 'Interface text only; the window reloads when you switch',
  '跟随系统': 'Follow system',

  // Common words
  '操作失败': 'Something went wrong',
  '浏览器预览:无后端': 'Browser preview: no back end',
  '{0} 天前': '{0} days ago',
  '{0}月{1}日 {2}:{3}': '{1}/{0} {2}:{3}',
  '收藏原句 · {0}': 'Saved sentence · {0}',

  // Fragments split by markup
  '空格': 'Space',
};
