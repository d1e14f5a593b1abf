// My words screen. The frame calls, when present: load() on showing the screen and onEscape().
export {};
