// The highlights of release notes: the bold lead of each "- **…**" line,
// without a trailing colon, at most four.
export function release_highlights(notes) {
  const out = [];
  for (const line of String(notes ?? '').split(/\r?\n/)) {
    if (out.length === 4) break;
    if (!line.startsWith('- **')) continue;
    const end = line.indexOf('**', 4);
    if (end < 0) continue;
    let text = line.slice(4, end).trim();
    if (text.endsWith(':')) text = text.slice(0, -1).trimEnd();
    out.push(text);
  }
  return out;
}
