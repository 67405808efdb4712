// Month and instalment texts shared by the debt screens and the credit sale.

function two(n) {
  return String(n).padStart(2, '0');
}

// The month after today's local month, as year-month.
export function next_month_text(now = new Date()) {
  const next = new Date(now.getFullYear(), now.getMonth() + 1, 1);
  return `${next.getFullYear()}-${two(next.getMonth() + 1)}`;
}

// Year-month of the month `n - 1` months after `first` ("2026-03"), or the
// empty text when `first` has no year or n is 0.
export function last_month_text(first, n) {
  const [year, month] = String(first ?? '').split('-').map(Number);
  if (!year || !month || !n) return '';
  const last = new Date(year, month - 1 + n - 1, 1);
  return `${last.getFullYear()}-${two(last.getMonth() + 1)}`;
}

export function months_text(n) {
  if (n === 1) return 'شهر واحد';
  if (n === 2) return 'شهران';
  return `${n} أشهر`;
}

// "2026-03,2026-04" as isolated year-month items joined by an Arabic comma.
export function postponed_months_text(skipped_months) {
  return String(skipped_months ?? '')
    .split(',')
    .map((m) => m.trim())
    .filter(Boolean)
    .map((m) => `\u2066${m}\u2069`)
    .join('، ');
}

export function month_text(year, month) {
  return `${year}-${two(month)}`;
}
