// Material screen (videos and documents). The frame calls, when present: load() on showing the
// screen, closeVideo() when leaving it, stopRead() whenever another screen is shown.
export {};
