// A manager or supervisor at this computer lends one permission for one
// request: pick the approver, type their PIN.
import { useEffect, useState } from 'react';
import { ChoiceChips } from '../../components/choice.jsx';
import { Field } from '../../components/field.jsx';
import { FormError } from '../../components/form-error.jsx';
import { Modal } from '../../components/modal.jsx';
import { PinInput } from '../../components/secret-input.jsx';
import { use_submit } from '../../components/use-submit.js';
import { use_load } from '../../components/use-load.js';
import { api_get, api_post } from '../../lib/api.js';

export function ApprovalDialog({ perm, message, onSettle }) {
  const approvers = use_load(() => api_get(`/api/approvers?perm=${perm}`), [perm]);
  const [chosen, set_chosen] = useState('');
  const [pin, set_pin] = useState('');
  const { busy, error, run } = use_submit();
  const list = Array.isArray(approvers.data) ? approvers.data : null;

  useEffect(() => {
    if (list?.length === 1) set_chosen((c) => c || String(list[0].id));
  }, [list]);

  async function submit(e) {
    e.preventDefault();
    const answer = await run(() => api_post('/api/approvals', { approver_id: Number(chosen), pin, perm }));
    if (answer) onSettle(answer.token);
    else set_pin('');
  }

  return (
    <Modal title="موافقة المدير" onClose={() => onSettle(null)}>
      <form onSubmit={submit}>
        {message ? <p>{message}</p> : null}
        {list && list.length === 0 ? (
          <p className="muted">لا يوجد مدير وضع رقمًا سريًا بعد. يضعه المدير من «حسابي»، ثم تُعاد العملية.</p>
        ) : (
          <>
            <Field label="من يوافق" group>
              <ChoiceChips
                value={chosen}
                onChange={set_chosen}
                options={(list ?? []).map((a) => ({ value: String(a.id), label: a.display_name }))}
              />
            </Field>
            <Field label="الرقم السري (6 أرقام)">
              <PinInput name="approval-pin" value={pin} onChange={set_pin} autoFocus />
            </Field>
          </>
        )}
        <FormError error={error || approvers.error} />
        <div className="actions">
          <button type="submit" className="primary" disabled={busy || !chosen || pin.length !== 6}>
            موافقة
          </button>
          <button type="button" onClick={() => onSettle(null)}>
            إلغاء
          </button>
        </div>
      </form>
    </Modal>
  );
}
