// Voiding a payment, with a warning when the latest day close already
// counted its cash.
import { use_load } from '../../components/use-load.js';
import { api_get } from '../../lib/api.js';
import { format_money } from '../../lib/format.js';
import { ReasonDialog } from './reason-dialog.jsx';

// True when a cash payment lies in the span the latest close counted.
export function counted_by_last_close(payment, close) {
  if (payment?.source !== 'cash' || !close?.last_close_at || !close?.counted_since) return false;
  const at = Date.parse(payment.created_at);
  return at <= Date.parse(close.last_close_at) && at > Date.parse(close.counted_since);
}

export function PaymentVoidDialog({ payment, onClose }) {
  const close = use_load(() => api_get('/api/close'));
  const amount = format_money(payment.amount);
  const note = counted_by_last_close(payment, close.data)
    ? `يوم هذه الدفعة أُغلق وعُدّ صندوقه، فإلغاؤها يُنقص المتوقع في صندوق اليوم بـ ${amount}.`
    : null;
  return (
    <ReasonDialog
      title={`إلغاء الدفعة رقم ${payment.receipt_no ?? payment.id} (${amount})`}
      path={`/api/payments/${payment.id}/void`}
      ok="أُلغيت الدفعة"
      note={note}
      onClose={onClose}
    />
  );
}
