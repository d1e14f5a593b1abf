// Speaking practice screen. The frame calls, when present: load() on showing the screen (the
// practice entry) and onSpace() for the Space key while it is active.
export {};
