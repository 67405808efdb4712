// The WhatsApp reminder of a debt: a click-to-chat link holding a prepared
// Arabic text. Nothing is sent by the system itself.
import { format_number } from './format.js';

// Digits only, one leading 0 replaced by Iraq's country code 964.
export function whatsapp_number(phone) {
  return String(phone ?? '')
    .replace(/\D/g, '')
    .replace(/^0/, '964');
}

export function reminder_text(debt, shop_name) {
  const name = debt.customer_name ?? '';
  const remaining = format_number(debt.remaining);
  if (debt.plan === 'open') {
    const due = debt.due_date ? ` ويُستحق بتاريخ ${debt.due_date}` : '';
    return `مرحبًا ${name}، تذكير لطيف من ${shop_name}: الباقي عليك ${remaining} د.ع${due}. شكرًا لك.`;
  }
  if (debt.status === 'red') {
    return `مرحبًا ${name}، نذكّرك من ${shop_name} بأن عليك قسطًا متأخرًا بمبلغ ${format_number(debt.arrears)} د.ع. الباقي الكلي ${remaining} د.ع. نرجو المراجعة، وشكرًا لك.`;
  }
  return `مرحبًا ${name}، تذكير لطيف من ${shop_name}: القسط القادم ${format_number(debt.next_amount ?? 0)} د.ع بتاريخ ${debt.next_due_date ?? ''}. الباقي الكلي ${remaining} د.ع. شكرًا لك.`;
}

// The link, or null when the phone has fewer than 10 digits.
export function whatsapp_reminder_link(debt, shop_name) {
  const number = whatsapp_number(debt?.customer_phone);
  if (number.length < 10) return null;
  return `https://wa.me/${number}?text=${encodeURIComponent(reminder_text(debt, shop_name))}`;
}
