// A stored day close: the figures, the note, when it was made and the audit
// fingerprint to copy into the paper book.
import { date_time_text, format_money } from '../../lib/format.js';

export function CloseSummary({ close }) {
  return (
    <div className="close-summary">
      <p>
        <strong>{`المفروض ${format_money(close.expected)} · الفعلي ${format_money(close.counted)} · الفرق ${format_money(close.difference)}`}</strong>
      </p>
      {close.note ? <p>{`الملاحظة: ${close.note}`}</p> : null}
      <p className="muted">
        أُغلق <bdi dir="ltr">{date_time_text(close.created_at)}</bdi>
      </p>
      {close.audit_head_short ? (
        <>
          <p className="fingerprint">
            بصمة السجل:{' '}
            <strong className="mono" dir="ltr">
              {close.audit_head_short}
            </strong>
          </p>
          <p className="muted small">اكتبها في الدفتر الورقي؛ أي تلاعب لاحق بالسجل يغيّر هذه البصمة.</p>
        </>
      ) : null}
      <button type="button" className="ghost" onClick={() => window.print()}>
        طباعة
      </button>
    </div>
  );
}
