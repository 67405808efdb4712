// A link that opens WhatsApp with the debt's reminder text, in a new window
// without a referrer; nothing when the phone cannot be dialled.
import { MessageCircle } from 'lucide-react';
import { whatsapp_reminder_link } from '../../lib/whatsapp.js';

export function WhatsAppReminderButton({ debt, shopName, text = ' واتساب', className = 'wa-link small' }) {
  const link = whatsapp_reminder_link(debt, shopName);
  if (!link) return null;
  return (
    <a className={`button ghost ${className}`} href={link} target="_blank" rel="noopener noreferrer" title="تذكير واتساب">
      <MessageCircle size={16} aria-hidden="true" />
      {text}
    </a>
  );
}
