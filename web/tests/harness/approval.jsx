// An approvable action of a signed-in user, alone (?payment=N) or from inside
// a dialog (&in_dialog=1): what the approval tests press.
import { useState } from 'react';
import { createRoot } from 'react-dom/client';
import { FormError } from '../../src/components/form-error.jsx';
import { Modal } from '../../src/components/modal.jsx';
import { use_action } from '../../src/components/use-action.js';
import { ApprovalHost } from '../../src/features/approval/approval-host.jsx';
import { api_request } from '../../src/lib/api.js';
import { use_idempotency_key } from '../../src/lib/idempotency.js';
import '../../src/styles/app.css';
import { SignedIn } from './signed-in.jsx';

const params = new URLSearchParams(window.location.search);

function VoidPayment() {
  const { busy, error, run } = use_action();
  const [key] = use_idempotency_key();
  const [done, set_done] = useState(null);
  async function void_it() {
    const answer = await run(() =>
      api_request('POST', `/api/payments/${params.get('payment')}/void`, { reason: 'خطأ في الإدخال' }, key),
    );
    if (answer !== undefined) set_done('أُلغيت الدفعة');
  }
  return (
    <div>
      <button type="button" className="danger" disabled={busy} onClick={void_it}>
        إلغاء الدفعة
      </button>
      <FormError error={error} />
      {done ? <output>{done}</output> : null}
    </div>
  );
}

function InDialog() {
  const [open, set_open] = useState(false);
  return (
    <>
      <button type="button" onClick={() => set_open(true)}>
        تفاصيل الدفعة
      </button>
      {open ? (
        <Modal title="الدفعة" onClose={() => set_open(false)}>
          <VoidPayment />
        </Modal>
      ) : null}
    </>
  );
}

function Page() {
  return (
    <SignedIn>
      {() => (
        <>
          <ApprovalHost />
          <main className="main">{params.get('in_dialog') ? <InDialog /> : <VoidPayment />}</main>
        </>
      )}
    </SignedIn>
  );
}

createRoot(document.getElementById('root')).render(<Page />);
