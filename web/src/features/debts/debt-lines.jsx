// The changes made to a debt and its payments, as the debt page lists them.
import { Printer } from 'lucide-react';
import { date_time_text, format_money, format_number } from '../../lib/format.js';
import { ADJUSTMENT_KIND_LABELS, PAYMENT_KIND_LABELS, signed_money_sign } from './debt-labels.js';

export function AdjustmentsTable({ adjustments, admin, onVoid }) {
  return (
    <div className="table-wrap">
      <table className="list">
        <thead>
          <tr>
            <th>التاريخ</th>
            <th>النوع</th>
            <th>المبلغ</th>
            <th>البيان</th>
            <th>أدخلها</th>
            <th></th>
          </tr>
        </thead>
        <tbody>
          {adjustments.map((a) => (
            <tr key={a.id} className={a.voided ? 'voided' : undefined}>
              <td className="num" dir="ltr">
                {date_time_text(a.created_at)}
              </td>
              <td>{ADJUSTMENT_KIND_LABELS[a.kind] ?? a.kind}</td>
              <td className="num">
                <span>
                  <bdi dir="ltr">
                    {signed_money_sign(a)}
                    {format_number(Math.abs(Number(a.amount)))}
                  </bdi>{' '}
                  د.ع
                </span>
              </td>
              <td>
                <div>
                  {a.description}
                  {a.reason ? <div className="muted small">السبب: {a.reason}</div> : null}
                </div>
              </td>
              <td>{a.entered_by}</td>
              <td className="no-print">
                {a.voided ? (
                  <span className="muted small">ملغى: {a.void_reason}</span>
                ) : admin && !a.sale_id && !a.return_id ? (
                  <button type="button" className="small danger" onClick={() => onVoid(a)}>
                    إلغاء
                  </button>
                ) : null}
              </td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

function PaymentAmount({ p }) {
  const refund = p.kind === 'refund';
  return (
    <div>
      {refund ? (
        <span>
          <bdi dir="ltr">{`\u2212${format_number(p.amount)}`}</bdi> د.ع
        </span>
      ) : (
        format_money(p.amount)
      )}
      {p.opening ? <span className="muted small"> (سابق)</span> : null}
      {refund ? (
        <div className="muted small">
          {PAYMENT_KIND_LABELS.refund}: {p.source === 'credit' ? 'أُضيف لرصيده' : 'نقدًا من الصندوق'}
        </div>
      ) : p.source === 'credit' ? (
        <div className="muted small">من رصيد العميل</div>
      ) : null}
    </div>
  );
}

export function PaymentsTable({ payments, mayVoid, onReceipt, onVoid }) {
  return (
    <div className="table-wrap">
      <table className="list">
        <thead>
          <tr>
            <th>رقم الوصل</th>
            <th>التاريخ</th>
            <th>المبلغ</th>
            <th>المستلم</th>
            <th>أدخلها</th>
            <th></th>
          </tr>
        </thead>
        <tbody>
          {payments.map((p) => {
            const own_payment = p.kind === 'payment' && !p.opening;
            return (
              <tr key={p.id} className={p.voided ? 'voided' : undefined}>
                <td className="num">{p.receipt_no ?? p.id}</td>
                <td className="num" dir="ltr">
                  {date_time_text(p.created_at)}
                </td>
                <td className="num">
                  <PaymentAmount p={p} />
                </td>
                <td>{p.received_by_name || '—'}</td>
                <td>{p.entered_by}</td>
                <td className="row-actions no-print">
                  {own_payment ? (
                    <button type="button" className="small ghost" onClick={() => onReceipt(p)}>
                      <Printer size={16} aria-hidden="true" /> الوصل
                    </button>
                  ) : null}
                  {p.voided ? (
                    <span className="muted small">ملغاة: {p.void_reason}</span>
                  ) : mayVoid && own_payment ? (
                    <button type="button" className="small danger" onClick={() => onVoid(p)}>
                      إلغاء
                    </button>
                  ) : null}
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
    </div>
  );
}
