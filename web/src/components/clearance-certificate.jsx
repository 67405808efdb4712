// The certificate that a customer owes nothing on the debts it names.
import { format_money, local_today } from '../lib/format.js';
import { StatusBadge } from './notes.jsx';
import { goods_text } from './payment-receipt.jsx';
import { SlipFrame } from './slip-frame.jsx';

export function ClearanceCertificate({ customer, debts, onClose }) {
  const list = debts ?? [];
  const sum = list.reduce((s, d) => s + Number(d.total || 0), 0);
  const covered = list.length === 1 ? ` من الدين رقم ${list[0].id}` : ` من ${list.length} ديون`;
  return (
    <SlipFrame title="براءة ذمة" onClose={onClose}>
      <p className="slip-mark slip-title">براءة ذمة</p>
      <p className="slip-center" dir="ltr">
        {local_today()}
      </p>
      <hr />
      <p>
        نشهد أن <strong>{customer}</strong> سدّد كامل ما عليه{covered} البالغ {format_money(sum)}، ولم يبقَ عليه شيء
        لنا.
      </p>
      {list.map((d) => (
        <p key={d.id} className="small">
          {goods_text(d.kind, d.description)}: {format_money(d.total)} <StatusBadge status={d.status} />
        </p>
      ))}
      <hr />
      <p className="small">التوقيع: ……………………</p>
    </SlipFrame>
  );
}
