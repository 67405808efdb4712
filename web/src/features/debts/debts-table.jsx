// The debts list: one row per debt, most urgent first as the server sends it.
import { Banknote } from 'lucide-react';
import { memo } from 'react';
import { StatusBadge } from '../../components/notes.jsx';
import { format_money } from '../../lib/format.js';
import { go_to } from '../frame/route.js';
import { is_open_debt } from './debt-labels.js';
import { WhatsAppReminderButton } from './whatsapp-button.jsx';

function NextInstalment({ debt }) {
  if (debt.next_due_date) {
    return (
      <div>
        {format_money(debt.next_amount)}
        <div className="muted small" dir="ltr">
          {debt.next_due_date}
        </div>
      </div>
    );
  }
  if (debt.plan === 'open' && is_open_debt(debt)) {
    return (
      <span className="muted">
        على الحساب
        {debt.due_date ? (
          <>
            {' · '}
            <span dir="ltr">{debt.due_date}</span>
          </>
        ) : null}
      </span>
    );
  }
  return '—';
}

function DebtRow({ debt, shopName, onPay }) {
  const open = () => go_to(`debts/${debt.id}`);
  return (
    <tr className="clickable" onClick={open}>
      <td>
        <StatusBadge status={debt.status} />
      </td>
      <td>
        <div>
          {debt.customer_name}
          {debt.opening ? <span className="muted small"> (افتتاحي)</span> : null}
          {debt.customer_phone ? (
            <div className="muted small" dir="ltr">
              {debt.customer_phone}
            </div>
          ) : null}
        </div>
      </td>
      <td>
        <span>
          {debt.kind}
          {debt.description ? (
            <>
              {' — '}
              <bdi>{debt.description}</bdi>
            </>
          ) : null}
        </span>
      </td>
      <td className="num">{format_money(debt.remaining)}</td>
      <td className="num">{Number(debt.arrears) ? format_money(debt.arrears) : '—'}</td>
      <td className="num">
        <NextInstalment debt={debt} />
      </td>
      <td className="row-actions no-print" onClick={(e) => e.stopPropagation()} onKeyDown={(e) => e.stopPropagation()}>
        {is_open_debt(debt) ? (
          <button type="button" className="small" onClick={() => onPay(debt)}>
            <Banknote size={16} aria-hidden="true" /> دفعة
          </button>
        ) : null}
        {debt.status === 'red' || debt.status === 'orange' ? <WhatsAppReminderButton debt={debt} shopName={shopName} /> : null}
      </td>
    </tr>
  );
}

export const DebtsTable = memo(function DebtsTable({ rows, shopName, onPay }) {
  return (
    <div className="table-wrap">
      <table className="list debts-list">
        <thead>
          <tr>
            <th>الحالة</th>
            <th>العميل</th>
            <th>الحاجة</th>
            <th>الباقي</th>
            <th>المتأخر</th>
            <th>القسط القادم</th>
            <th></th>
          </tr>
        </thead>
        <tbody>
          {rows.map((d) => (
            <DebtRow key={d.id} debt={d} shopName={shopName} onPay={onPay} />
          ))}
        </tbody>
      </table>
    </div>
  );
});
