// Number, money and date text as every screen shows it.

const kLtrIsolate = '\u2066';
const kPopIsolate = '\u2069';
const grouping = new Intl.NumberFormat('en-US', { maximumFractionDigits: 3 });

// en-US grouping, at most three decimals; a negative number is isolated left
// to right so its minus sign stays in front inside Arabic text.
export function format_number(value) {
  const n = value === null || value === undefined || value === '' ? 0 : Number(value);
  if (!Number.isFinite(n)) return '0';
  const text = grouping.format(Math.abs(n));
  if (n < 0 && text !== '0') return `${kLtrIsolate}-${text}${kPopIsolate}`;
  return text;
}

export function format_money(value) {
  return `${format_number(value)} د.ع`;
}

// The day of an RFC 3339 timestamp, as the server wrote it.
export function date_part(stamp) {
  return stamp ? String(stamp).slice(0, 10) : '';
}

// Day, hours and minutes as the server wrote them: no time-zone conversion.
export function date_time_text(stamp) {
  if (!stamp) return '';
  const s = String(stamp);
  return `${s.slice(0, 10)} ${s.slice(11, 16)}`;
}

function two(n) {
  return String(n).padStart(2, '0');
}

export function local_today(now = new Date()) {
  return `${String(now.getFullYear()).padStart(4, '0')}-${two(now.getMonth() + 1)}-${two(now.getDate())}`;
}

export function local_time(now = new Date()) {
  return `${two(now.getHours())}:${two(now.getMinutes())}`;
}

export function pdf_file_name(shop_name, title) {
  return `${shop_name} - ${title} - ${local_today()}`;
}

// Arabic-Indic (U+0660..U+0669) and Extended Arabic-Indic (U+06F0..U+06F9)
// digits become ASCII digits; nothing else changes.
export function to_ascii_digits(text) {
  return String(text ?? '').replace(/[\u0660-\u0669\u06f0-\u06f9]/g, (ch) => {
    const code = ch.charCodeAt(0);
    return String(code >= 0x06f0 ? code - 0x06f0 : code - 0x0660);
  });
}
