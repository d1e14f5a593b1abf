// Today screen. The frame calls load() on showing the screen, when present.
export {};
