// Copies each list table's column heads into its body cells' data-label, so
// the narrow-screen layout can show every value with its label. Runs once per
// animation frame after the page's element tree changed.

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

export function watch_table_labels(root = document.body) {
  let pending = 0;
  const schedule = () => {
    if (pending) return;
    pending = requestAnimationFrame(() => {
      pending = 0;
      label_table_cells(document);
    });
  };
  const observer = new MutationObserver(schedule);
  observer.observe(root, { childList: true, subtree: true });
  schedule();
  return () => {
    observer.disconnect();
    if (pending) cancelAnimationFrame(pending);
  };
}
