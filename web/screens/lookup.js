// Look up screen. The frame calls, when present: load() on showing the screen, onEscape(),
// focusInput() for the "/" key (else the input `lk-input` gets the focus), stepCard(dir),
// pressSave() and pressSpeak() for the arrow, F and S keys, repairReadings() after "assets-ready",
// and redraw() when the main area changes size.
export {};
