/*
 * Lists the commands the page can call, one row each, and hands the list out as a read-only span.
 * A row ties a name to its parameters, run mode, answer type, failure kind, the text for an
 * abnormal end and the handler. The small constexpr helpers only build parameter descriptions and
 * shorten the enum names, so that a row fits on one line. The table is built on the first request
 * and then shared by all callers for the rest of the run.
 */
#include "app/boot/command_table.h"

#include "app/analysis/accent_commands.h"
#include "app/analysis/analysis_commands.h"
#include "app/analysis/grammar_index.h"
#include "app/capture/capture_commands.h"
#include "app/media/clip_commands.h"
#include "app/media/video_commands.h"
#include "app/practice/chat_commands.h"
#include "app/practice/practice_commands.h"
#include "app/practice/session_start.h"
#include "app/reading/doc_commands.h"
#include "app/settings/cloud_key_commands.h"
#include "app/settings/feedback.h"
#include "app/settings/prefs.h"
#include "app/settings/updater.h"
#include "app/speech/speech_commands.h"
#include "app/sync/sync_commands.h"
#include "app/transcribe/asr_commands.h"
#include "app/vocab/backup_commands.h"
#include "app/vocab/vocab_commands.h"
#include "app/vocab/vocab_edit_commands.h"
#include "app/vocab/vocab_io_commands.h"
#include "app/window/shell_commands.h"

#include <vector>

namespace tessoru {

namespace {

// clang-format off
constexpr Param str(std::string_view key) { return {key, ParamKind::kString, false}; }
// Optional: the handler reads such a key with inv.opt and must cope with its absence, as lookup
// does for "reading" and "pos". Those two also treat an empty string as not given.
constexpr Param opt_str(std::string_view key) { return {key, ParamKind::kString, true}; }
// For yes-or-no values that must be sent, such as "learning" in set_vocab_learning or "quick" and
// "refined" in asr_save_state.
constexpr Param boolean(std::string_view key) { return {key, ParamKind::kBoolean, false}; }
constexpr Param opt_boolean(std::string_view key) { return {key, ParamKind::kBoolean, true}; }
// The signed kind, used for the ids that the edit, grade, tag and remove commands take.
constexpr Param integer(std::string_view key) { return {key, ParamKind::kInteger, false}; }
// Lets add_vocab leave out "sourceId" while its four text fields stay required.
constexpr Param opt_integer(std::string_view key) { return {key, ParamKind::kInteger, true}; }
// The trailing underscore is needed because unsigned is a C++ keyword. Used for "fromMs", "atMs",
// "sampleRate" and "charAt".
constexpr Param unsigned_(std::string_view key) { return {key, ParamKind::kUnsigned, false}; }
// A kind apart from kUnsigned, used for the "limit" of clips_with and recent_clips; the two rows
// should keep the same kind.
constexpr Param count(std::string_view key) { return {key, ParamKind::kCount, false}; }
// A kind of its own beside the integer ones; speak takes its "speed" this way and must work
// without it.
constexpr Param opt_number(std::string_view key) { return {key, ParamKind::kNumber, true}; }
// A list of plain strings, such as the "candidates" of fsi_voice_rescore, the "exts" of
// pick_media_files and the "paras" of doc_split.
constexpr Param strings(std::string_view key) { return {key, ParamKind::kStringList, false}; }
// Required, so a dialogue with no turns yet still has to send "history".
constexpr Param turns(std::string_view key) { return {key, ParamKind::kTurnList, false}; }
// Shared by video_refine and asr_save_state, so a change to the shape of a cue affects both
// commands.
constexpr Param cues(std::string_view key) { return {key, ParamKind::kCueList, false}; }
// The table says nothing about the shape of such a value; capture_permission_guide, its one user,
// has to interpret "texts" itself.
constexpr Param any(std::string_view key) { return {key, ParamKind::kAnyJson, false}; }
// A constant, not a helper, because its key is the same in every row. A handler that calls
// inv.state() needs it in its row: analyze and lookup list it, while tokenize uses no state and
// leaves it out.
constexpr Param kState{"state", ParamKind::kState, false};
// Stands for the application itself, which the update, version, tray and file-dialog commands
// take; some rows list it together with the state.
constexpr Param kApp{"app", ParamKind::kApp, false};
// Used by capture_permission_drag alone, which takes the window in place of the application.
constexpr Param kWindow{"window", ParamKind::kWindow, false};

// The mode of most rows, among them the whole Japanese analysis group.
constexpr Mode kSync = Mode::kSync;
// Every row with a text for an abnormal end has this mode, but not the reverse: start_session and
// check_update leave the text empty.
constexpr Mode kAsync = Mode::kAsync;
// The short name stands for kSyncThread, a third mode beside the two above, used for
// transcription, refinement and the permission guide.
constexpr Mode kThread = Mode::kSyncThread;
// For commands that show trouble in their answer, not as an error: analyze gives an empty list
// without an analyser, repair_vocab_readings gives null without a store.
constexpr Failure kNever = Failure::kNever;
// For commands that can fail with a message; each row that has an abnormal-end text is one of
// these.
constexpr Failure kMessage = Failure::kMessage;

// Fields are positional, so their order must be kept, and empty braces hold the place of a missing
// abnormal-end text. Each parameter key has to be spelled as the handler reads it: the grammar_in
// row declares "text" and its handler asks for "text" by that string, a match the compiler cannot
// check. The answer column is plain text too, so it has to be changed by hand when a handler
// returns something else. An abnormal-end text carries one {} for the details.
std::vector<Command> build_table() {
  // name, parameters in declaration order, mode, answer, failure, abnormal-end text, handler
  return {
      // Vocabulary, review and practice
      {"add_vocab", {str("lemma"), str("reading"), str("lang"), str("gloss"), opt_integer("sourceId"), kState}, kSync, "integer or null", kNever, {}, &vocab_commands::add_vocab},
      {"due_vocab", {str("lang"), kState}, kSync, "list of VocabDto", kNever, {}, &vocab_commands::due_vocab},
      {"list_vocab", {str("lang"), kState}, kSync, "list of VocabRowDto", kNever, {}, &vocab_commands::list_vocab},
      {"edit_vocab", {integer("id"), str("lemma"), str("reading"), str("gloss"), kState}, kSync, "boolean", kNever, {}, &vocab_commands::edit_vocab},
      {"grade_vocab", {integer("id"), str("rating"), kState}, kSync, "boolean", kNever, {}, &vocab_commands::grade_vocab},
      {"review_preview", {integer("id"), kState}, kSync, "list of NextDto or null", kNever, {}, &vocab_commands::review_preview},
      {"vocab_id_for", {str("lemma"), str("lang"), kState}, kSync, "integer or null", kNever, {}, &vocab_commands::vocab_id_for},
      {"remove_vocab", {integer("id"), kState}, kSync, "boolean", kNever, {}, &vocab_edit_commands::remove_vocab},
      {"set_vocab_tags", {integer("id"), str("tags"), kState}, kSync, "boolean", kNever, {}, &vocab_edit_commands::set_vocab_tags},
      {"set_vocab_learning", {integer("id"), boolean("learning"), kState}, kSync, "boolean", kNever, {}, &vocab_edit_commands::set_vocab_learning},
      {"today", {str("lang"), kState}, kSync, "TodayDto", kNever, {}, &vocab_commands::today},
      {"stats", {str("lang"), kState}, kSync, "StatsDto", kNever, {}, &vocab_commands::stats},
      {"fsi_compare", {str("expected"), str("confirmed")}, kSync, "ComparisonDto", kNever, {}, &practice_commands::fsi_compare},
      {"session_step", {kState}, kSync, "StepDto", kNever, {}, &practice_commands::session_step},
      {"start_pattern_session", {str("level"), str("point"), str("sentence"), kState}, kSync, "StepDto or null", kNever, {}, &practice_commands::start_pattern_session},
      {"submit_mechanical", {str("confirmed"), opt_boolean("practiced"), kState}, kSync, "MechSubmitDto or null", kNever, {}, &practice_commands::submit_mechanical},
      {"submit_production", {str("confirmed"), kState}, kSync, "ProdSubmitDto or null", kNever, {}, &practice_commands::submit_production},
      {"abandon_session", {kState}, kSync, "boolean", kNever, {}, &practice_commands::abandon_session},
      {"practice_session_history", {kState}, kSync, "list of SessionHistoryEntry", kNever, {}, &practice_commands::practice_session_history},
      {"start_session", {kState}, kAsync, "StepDto", kNever, {}, &session_start_commands::start_session},
      {"dialogue", {turns("history"), opt_str("scaffold"), kState}, kAsync, "DialogueDto or null", kNever, {}, &chat_commands::dialogue},
      {"dialogue_anchors", {kState}, kSync, "list of strings", kNever, {}, &chat_commands::dialogue_anchors},

      // Japanese analysis and dictionaries
      {"tokenize", {str("text"), str("lang")}, kSync, "list of TokenDto", kNever, {}, &analysis_commands::tokenize},
      {"analyze", {str("text"), str("lang"), kState}, kSync, "list of AnalyzedTokenDto", kNever, {}, &analysis_commands::analyze},
      {"ja_status", {kState}, kSync, "any JSON value (an object)", kNever, {}, &analysis_commands::ja_status},
      {"repair_vocab_readings", {kState}, kSync, "integer or null", kNever, {}, &analysis_commands::repair_vocab_readings},
      {"grammar_in", {str("text"), kState}, kSync, "list of GrammarHitDto", kNever, {}, &grammar_commands::grammar_in},
      {"lookup", {str("lemma"), opt_str("reading"), opt_str("pos"), str("lang"), kState}, kSync, "LookupDto", kNever, {}, &analysis_commands::lookup},
      {"accent_pattern", {str("text"), kState}, kSync, "list of AccentMoraDto", kNever, {}, &accent_commands::accent_pattern},

      // Application shell
      {"get_pref", {str("key"), kState}, kSync, "string or null", kNever, {}, &pref_commands::get_pref},
      {"set_pref", {str("key"), str("value"), kState}, kSync, "boolean", kNever, {}, &pref_commands::set_pref},
      {"open_link", {str("target")}, kSync, "string", kMessage, {}, &shell_commands::open_link},
      {"open_logs", {kState}, kSync, "string", kMessage, {}, &shell_commands::open_logs},
      {"app_version", {kApp}, kSync, "string", kNever, {}, &shell_commands::app_version},
      {"tray_available", {kApp}, kSync, "boolean", kNever, {}, &shell_commands::tray_available},
      {"onboarding_forced", {}, kSync, "boolean", kNever, {}, &shell_commands::onboarding_forced},
      {"update_configured", {kApp}, kSync, "boolean", kNever, {}, &updater_commands::update_configured},
      {"check_update", {kApp}, kAsync, "UpdateDto or null", kMessage, {}, &updater_commands::check_update},
      {"run_update", {kApp}, kAsync, "nothing", kMessage, {}, &updater_commands::run_update},
      {"send_feedback", {str("kind"), str("body"), str("contact"), kApp, kState}, kAsync, "nothing", kMessage, "反馈任务异常:{}", &feedback_commands::send_feedback},
      {"my_feedback", {kState}, kAsync, "list of JSON objects", kMessage, "查询任务异常:{}", &feedback_commands::my_feedback},

      // Learning store
      {"export_vocab", {str("format"), str("lang"), kState}, kSync, "string", kNever, {}, &vocab_io_commands::export_vocab},
      {"import_vocab", {str("text"), str("format"), str("lang"), kState}, kSync, "ImportResult", kNever, {}, &vocab_io_commands::import_vocab},
      {"export_learning_backup", {kState}, kSync, "string", kMessage, {}, &backup_commands::export_learning_backup},
      {"import_learning_backup", {str("text"), kState}, kSync, "nothing", kMessage, {}, &backup_commands::import_learning_backup},
      {"forget_all", {kState}, kSync, "nothing", kMessage, {}, &backup_commands::forget_all},
      {"export_to_file", {str("kind"), str("lang"), kApp, kState}, kAsync, "string or null", kMessage, "对话框异常: {}", &vocab_io_commands::export_to_file},

      // Speech synthesis
      {"speak", {str("text"), str("lang"), opt_number("speed"), opt_str("delivery"), kState}, kAsync, "SpeakDto", kMessage, "发音任务异常结束: {}", &speech_commands::speak},

      // Speech recognition and pronunciation scoring
      {"asr_state", {kState}, kSync, "boolean", kNever, {}, &asr_commands::asr_state},
      {"asr_model_ready", {kState}, kSync, "boolean", kNever, {}, &asr_commands::asr_model_ready},
      {"video_transcribe", {str("path"), kApp, kState}, kThread, "nothing", kMessage, {}, &asr_commands::video_transcribe},
      {"video_refine", {str("path"), cues("cues"), unsigned_("fromMs"), kApp, kState}, kThread, "nothing", kMessage, {}, &asr_commands::video_refine},
      {"asr_save_state", {str("path"), cues("cues"), boolean("quick"), boolean("refined"), kState}, kSync, "boolean", kNever, {}, &asr_commands::asr_save_state},
      {"fsi_voice_rescore", {str("audioB64"), unsigned_("sampleRate"), strings("candidates"), kState}, kAsync, "VoiceVerdictDto", kNever, {}, &speech_commands::fsi_voice_rescore},
      {"pitch_contour", {str("audioB64"), unsigned_("sampleRate"), str("target"), kState}, kAsync, "list of MoraPitchDto", kNever, {}, &speech_commands::pitch_contour},

      // Reading material
      {"video_open", {str("path"), opt_str("subtitle"), kState}, kSync, "VideoOpenDto", kMessage, {}, &video_commands::video_open},
      {"video_close", {kState}, kSync, "nothing", kNever, {}, &video_commands::video_close},
      {"video_add_clip", {str("text"), unsigned_("atMs"), str("title"), str("lang"), kState}, kSync, "integer or null", kNever, {}, &clip_commands::video_add_clip},
      {"clip_media", {integer("id"), kState}, kSync, "ClipMediaDto or null", kNever, {}, &clip_commands::clip_media},
      {"clips_with", {str("lemma"), str("lang"), count("limit"), kState}, kSync, "list of WordClipDto", kNever, {}, &clip_commands::clips_with},
      {"recent_clips", {str("lang"), count("limit"), kState}, kSync, "list of ClipDto", kNever, {}, &clip_commands::recent_clips},
      {"add_clip", {str("text"), str("lang"), str("origin"), kState}, kSync, "integer or null", kNever, {}, &clip_commands::add_clip},
      {"doc_open", {str("path"), kState}, kSync, "Doc", kMessage, {}, &doc_commands::doc_open},
      {"doc_remember", {str("path"), kState}, kSync, "nothing", kNever, {}, &doc_commands::doc_remember},
      {"doc_add_clip", {str("text"), unsigned_("charAt"), str("lang"), kState}, kSync, "integer or null", kNever, {}, &clip_commands::doc_add_clip},
      {"doc_bytes", {str("path")}, kSync, "raw bytes", kMessage, {}, &doc_commands::doc_bytes},
      {"doc_split", {strings("paras")}, kSync, "Doc", kNever, {}, &doc_commands::doc_split},
      {"pick_media_files", {str("label"), strings("exts"), kApp}, kAsync, "list of strings", kMessage, "对话框异常: {}", &video_commands::pick_media_files},
      {"capture_permission", {}, kSync, "string", kNever, {}, &capture_commands::capture_permission},
      {"capture_permission_guide", {kApp, any("texts")}, kThread, "nothing", kMessage, {}, &capture_commands::capture_permission_guide},
      {"capture_permission_drag", {kWindow}, kSync, "nothing", kMessage, {}, &capture_commands::capture_permission_drag},

      // Cloud sync
      {"sync_status", {kState}, kSync, "SyncStatusDto", kNever, {}, &sync_commands::sync_status},
      {"sync_sign_in", {str("email"), str("password"), kState}, kAsync, "SyncStatusDto", kMessage, "登录任务异常:{}", &sync_commands::sync_sign_in},
      {"sync_sign_out", {kState}, kSync, "SyncStatusDto", kNever, {}, &sync_commands::sync_sign_out},
      {"sync_now", {kState}, kAsync, "SyncReport", kMessage, "同步任务异常:{}", &sync_commands::sync_now},
      {"set_sync_enabled", {boolean("enabled"), kState}, kSync, "boolean", kNever, {}, &sync_commands::set_sync_enabled},
      {"cloud_key_status", {kState}, kSync, "boolean", kNever, {}, &secret_commands::cloud_key_status},
      {"set_cloud_key", {str("value"), kState}, kSync, "nothing", kMessage, {}, &secret_commands::set_cloud_key},
  };
}
// clang-format on

}  // namespace

std::span<const Command> command_table() {
  // A function-local static is built once, on the first call; the language makes other threads
  // wait until it is complete.
  static const std::vector<Command> table = build_table();
  // The span points into the static vector, which is const and so never resized; it stays valid
  // until static objects are destroyed at exit.
  return table;
}

}  // namespace tessoru
