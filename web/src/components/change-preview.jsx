// What a change would do to a debt, worked out by the server on a copy, and
// the lines that show it before the change is saved.
import { format_money } from '../lib/format.js';
import { months_text } from '../lib/plan.js';
import { use_preview } from './use-preview.js';

// A hook: { preview: {before, after} | null, error: text | null }.
export function change_preview(debt_id, change) {
  return use_preview(debt_id ? `/api/debts/${debt_id}/preview` : null, change || null);
}

function Pair({ before, after }) {
  if (before === after) return <strong>{after}</strong>;
  return (
    <>
      كان <strong>{before}</strong>، يصير <strong>{after}</strong>
    </>
  );
}

export function ChangePreviewLines({ preview, error }) {
  if (error) return <p className="form-error preview-error">{error}</p>;
  if (!preview) return null;
  const { before, after } = preview;
  const next_changed = after?.next_due_date && after.next_due_date !== before?.next_due_date;
  return (
    <div className="preview-lines" aria-live="polite">
      {after?.terms?.plan === 'installments' ? (
        <p>
          القسط <strong>{format_money(after.terms.monthly)}</strong> ·{' '}
          <Pair before={months_text(before?.months_left ?? 0)} after={months_text(after.months_left ?? 0)} />
        </p>
      ) : null}
      <p>
        الباقي <Pair before={format_money(before?.remaining)} after={format_money(after?.remaining)} />
      </p>
      {next_changed ? (
        <p>
          القسط القادم{' '}
          {before?.next_due_date ? (
            <>
              كان <span dir="ltr">{before.next_due_date}</span>، يصير{' '}
            </>
          ) : null}
          <strong dir="ltr">{after.next_due_date}</strong>
        </p>
      ) : null}
    </div>
  );
}
