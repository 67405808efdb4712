// The running balance of a customer's statement: each line adds what it
// raised and takes off what it lowered; a voided line adds nothing.
export function with_balances(lines) {
  let balance = 0;
  return (lines ?? []).map((line) => {
    if (!line.voided) balance += Number(line.debit || 0) - Number(line.credit || 0);
    return { ...line, balance };
  });
}

export function statement_text(line) {
  let text = line.kind === 'debt' ? `دين: ${line.label}` : line.label;
  if (line.kind === 'debt' && Number(line.credit) !== 0) text += ' (مع المقدمة)';
  if (line.voided) text += ' — ملغى';
  return text;
}
