// The 72 mm receipt of one invoice, printable alone; a reopened invoice is
// marked as a copy.
import { Modal } from '../../components/modal.jsx';
import { date_part, date_time_text, format_money, format_number } from '../../lib/format.js';

function ReceiptLine({ line }) {
  const returned = Number(line.returned_quantity) || 0;
  return (
    <p className={line.returned ? 'small receipt-line voided' : 'small receipt-line'}>
      {/* Isolated, so a Latin brand never pulls the figures after it into its direction. */}
      <bdi>{line.label}</bdi>
      {line.imei ? (
        <>
          {' '}
          <bdi dir="ltr">{line.imei}</bdi>
        </>
      ) : null}
      {`: ${format_number(line.quantity)} × ${format_number(line.unit_price)} = ${format_money(line.total)}`}
      {returned > 0 ? ` (أُرجع ${format_number(returned)})` : null}
    </p>
  );
}

export function SaleReceipt({ invoice, onClose, returnFocus }) {
  const credit = invoice.payment === 'credit';
  const paid_now = Number(invoice.paid_now) || 0;
  return (
    <Modal title="وصل بيع" onClose={onClose} returnFocus={returnFocus}>
      <div className="receipt sale-receipt" id="receipt">
        <h3>{invoice.shop_name}</h3>
        {invoice.shop_phone ? (
          <p>
            <bdi dir="ltr">{invoice.shop_phone}</bdi>
          </p>
        ) : null}
        <p>{`فاتورة رقم ${invoice.id}`}</p>
        <p>
          <bdi dir="ltr">{date_time_text(invoice.created_at)}</bdi>
        </p>
        {invoice.copy ? <p className="big-amount">نسخة</p> : null}
        <hr />
        {invoice.customer_name ? (
          <p>
            العميل: <strong>{invoice.customer_name}</strong>
          </p>
        ) : null}
        {(invoice.lines || []).map((line) => (
          <ReceiptLine key={line.id} line={line} />
        ))}
        <p className="big-amount">{`المجموع: ${format_money(invoice.total)}`}</p>
        <p>{credit ? `آجل على حساب العميل${paid_now > 0 ? ` · الواصل الآن ${format_money(paid_now)}` : ''}` : 'نقدًا'}</p>
        <hr />
        <p className="small">
          {`البائع: ${invoice.seller_name || invoice.entered_by || ''} · `}
          <bdi dir="ltr">{date_part(invoice.created_at)}</bdi>
        </p>
        <p className="small">شكرًا لتعاملكم معنا</p>
      </div>
      <div className="actions">
        <button type="button" className="primary" onClick={() => window.print()}>
          طباعة
        </button>
        <button type="button" onClick={onClose}>
          إغلاق
        </button>
      </div>
    </Modal>
  );
}
