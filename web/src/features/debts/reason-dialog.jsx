// A void or a cancel: only a reason is asked, and kept in the audit log.
import { useState } from 'react';
import { Field, field_error } from '../../components/field.jsx';
import { FormError } from '../../components/form-error.jsx';
import { Modal } from '../../components/modal.jsx';
import { use_action } from '../../components/use-action.js';
import { api_post } from '../../lib/api.js';

export function ReasonDialog({ title, path, ok, note, onClose }) {
  const [reason, set_reason] = useState('');
  const { busy, error, run } = use_action();
  const ready = reason.trim() !== '';

  async function save(e) {
    e.preventDefault();
    if (busy || !ready) return;
    const answer = await run(() => api_post(path, { reason }), ok);
    if (answer !== undefined) onClose();
  }

  return (
    <Modal title={title} onClose={onClose}>
      <form onSubmit={save}>
        {note ? <p className="warning-note">{note}</p> : null}
        <Field label="السبب (مطلوب — يُحفظ في السجل)" error={field_error(error, 'السبب', 'سبب')}>
          <input name="reason" value={reason} onChange={(e) => set_reason(e.target.value)} autoFocus />
        </Field>
        <FormError error={error} />
        <button type="submit" className="primary danger" disabled={busy || !ready}>
          تأكيد
        </button>
      </form>
    </Modal>
  );
}
