// The receipt of one return, on the shop's slip.
import { SlipFrame } from '../../components/slip-frame.jsx';
import { date_time_text, format_money, format_number } from '../../lib/format.js';
import { unit_labels } from '../../lib/lists.js';

const kRefundText = { cash: 'أُعيدت نقدًا', debt: 'خُصمت من الدين' };

export function ReturnReceipt({ row, answer, onClose, returnFocus }) {
  const ret = answer.return;
  const unit = row.unit ? unit_labels[row.unit] ?? '' : '';
  const given = answer.given_back;
  return (
    <SlipFrame title="وصل إرجاع" onClose={onClose} returnFocus={returnFocus}>
      <p>{`وصل إرجاع رقم ${ret.id}`}</p>
      <p>
        <bdi dir="ltr">{date_time_text(ret.created_at)}</bdi>
      </p>
      <hr />
      {row.customer_name ? (
        <p>
          العميل: <strong>{row.customer_name}</strong>
        </p>
      ) : null}
      <p>
        <bdi>{row.label}</bdi>
        {`: ${format_number(ret.quantity)}${unit ? ` ${unit}` : ''}`}
      </p>
      <p className="big-amount">{`قيمة المُرجع: ${format_money(ret.amount)}`}</p>
      {kRefundText[ret.refund] ? <p>{kRefundText[ret.refund]}</p> : null}
      {given ? (
        <p>{`زيادة ${format_money(given.amount)}: ${given.source === 'cash' ? 'أُعيدت نقدًا' : 'أُضيفت لرصيد العميل'}`}</p>
      ) : null}
      {answer.debt ? <p>{`الباقي على الدين: ${format_money(answer.debt.remaining)}`}</p> : null}
      <p className="small">{`السبب: ${ret.reason}`}</p>
    </SlipFrame>
  );
}
