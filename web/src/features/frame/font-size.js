// The whole page's size, 14 to 22 (16 is 100 %), kept across restarts.
const kKey = 'dremo_font';

export function set_font_size(size) {
  let wanted = size;
  if (wanted === undefined || wanted === null) {
    const stored = Number(localStorage.getItem(kKey));
    wanted = Number.isFinite(stored) && stored > 0 ? stored : 16;
  }
  const clamped = Math.min(22, Math.max(14, Math.round(wanted)));
  localStorage.setItem(kKey, String(clamped));
  document.documentElement.style.zoom = String(clamped / 16);
  return clamped;
}
