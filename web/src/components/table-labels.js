// Copies each list table's column heads into its body cells' data-label, so
// the narrow-screen layout can show every value with its label. Runs once per
// animation frame after the page's element tree changed, while the window is
// narrow enough for that layout (a wide window draws the heads instead, and
// a list of thousands of rows is not walked for labels nobody sees).

export function label_table_cells(root = document) {
  for (const table of root.querySelectorAll('table.list')) {
    const head_row = table.tHead?.rows[0];
    if (!head_row) continue;
    const labels = Array.from(head_row.cells, (cell) => cell.textContent.trim());
    for (const body of table.tBodies) {
      for (const row of body.rows) {
        Array.from(row.cells).forEach((cell, i) => {
          const label = labels[i];
          if (label && cell.getAttribute('data-label') !== label) cell.setAttribute('data-label', label);
        });
      }
    }
  }
}

// The width below which list tables become labelled cards (app.css).
export const kNarrowLayout = '(max-width: 640px)';

export function watch_table_labels(root = document.body) {
  const narrow = window.matchMedia(kNarrowLayout);
  let pending = 0;
  const schedule = () => {
    if (pending || !narrow.matches) return;
    pending = requestAnimationFrame(() => {
      pending = 0;
      label_table_cells(document);
    });
  };
  const observer = new MutationObserver(schedule);
  observer.observe(root, { childList: true, subtree: true });
  narrow.addEventListener('change', schedule);
  schedule();
  return () => {
    observer.disconnect();
    narrow.removeEventListener('change', schedule);
    if (pending) cancelAnimationFrame(pending);
  };
}
