// Settings of the build the page shows. The build replaces this file with its own values; empty
// here, so the rows that need an address stay hidden.
export const COMPANION_URL = '';
