// What a return would do to the money: back from the drawer, or off the
// customer's debt.
import { format_money, format_number } from '../../lib/format.js';

export function ReturnPreviewLines({ preview }) {
  const { return: ret, debt, debt_before: before } = preview;
  const months_changed = debt && before && debt.months_left !== before.months_left;
  return (
    <div className="preview-lines" aria-live="polite">
      <p>
        قيمة المُرجع <strong>{format_money(ret?.amount)}</strong>
      </p>
      {ret?.refund === 'cash' ? <p>تُعاد للعميل نقدًا من الصندوق، وتظهر في إغلاق اليوم.</p> : null}
      {debt && before ? (
        <p>
          دين العميل: الباقي كان <strong>{format_money(before.remaining)}</strong>، يصير{' '}
          <strong>{format_money(debt.remaining)}</strong>
          {months_changed ? ` · الأشهر ${format_number(before.months_left)} ← ${format_number(debt.months_left)}` : null}
        </p>
      ) : null}
      {preview.legacy_credit ? (
        <p className="warn-line">
          هذا بيع بالآجل من قبل 0.2.1، ودينه سُجّل وحده. البضاعة ترجع للمخزن، والدين لا يتغيّر: صحّحه من صفحة الدين.
        </p>
      ) : null}
    </div>
  );
}
