// The fixed-mode control and the dock resize handle plug in here (start step 9).
export async function startWindowControls(_context) {}
