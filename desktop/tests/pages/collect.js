// Runs before anything else of the page: garbage is made until the engine
// has collected several times, then the page looks for the bridge, as the
// interface's own script does when it starts.
window.churn = (rounds) => {
  for (let r = 0; r < rounds; r++) {
    let junk = [];
    for (let i = 0; i < 400000; i++) junk.push({ i, text: 'x' + i });
    junk = null;
  }
};
window.churn(20);
window.bridgeAtStart = Boolean(window.webkit?.messageHandlers?.dremo);
