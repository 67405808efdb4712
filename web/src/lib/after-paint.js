// Runs `work` once the browser has painted what the page holds now: in a task
// after the second frame from here, so a render already queued has drawn
// first. A hidden page draws no frames; it runs after `fallback_ms` then.
export function after_paint(work, fallback_ms = 200) {
  let done = false;
  const run = () => {
    if (done) return;
    done = true;
    clearTimeout(timer);
    work();
  };
  const timer = setTimeout(run, fallback_ms);
  if (typeof requestAnimationFrame !== 'function' || typeof MessageChannel !== 'function') return;
  requestAnimationFrame(() =>
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        channel.port1.close();
        run();
      };
      channel.port2.postMessage(null);
    }),
  );
}
