// A sample screen made of the shared widgets, signed in against a real server:
// what the browser tests look at, print and shrink.
import { useState } from 'react';
import { createRoot } from 'react-dom/client';
import { PeoplePicker } from '../../src/components/choice.jsx';
import { Field, field_error } from '../../src/components/field.jsx';
import { FormError } from '../../src/components/form-error.jsx';
import { Modal } from '../../src/components/modal.jsx';
import { MoneyInput } from '../../src/components/money-input.jsx';
import { Card, LoadingNote, Stat, StatusBadge } from '../../src/components/notes.jsx';
import { PageFrame } from '../../src/components/page-frame.jsx';
import { watch_table_labels } from '../../src/components/table-labels.js';
import { use_action } from '../../src/components/use-action.js';
import { use_load } from '../../src/components/use-load.js';
import { api_get, api_post } from '../../src/lib/api.js';
import { format_money } from '../../src/lib/format.js';
import { use_idempotency_key } from '../../src/lib/idempotency.js';
import '../../src/styles/app.css';
import { SignedIn } from './signed-in.jsx';

const debts = [
  { id: 1, customer: 'حسين علي', status: 'red', remaining: 250000, due: '2026-11-05' },
  { id: 2, customer: 'زينب محمد', status: 'orange', remaining: 1500000, due: '2026-12-01' },
  { id: 3, customer: 'مصطفى جاسم', status: 'green', remaining: 75000, due: '' },
  { id: 4, customer: 'نور الهدى', status: 'settled', remaining: 0, due: '2026-10-20' },
];

function PeopleCard() {
  const people = use_load(() => api_get('/api/people'));
  const { busy, error, run } = use_action();
  const [name, set_name] = useState('');
  const [receiver, set_receiver] = useState('');
  const [amount, set_amount] = useState('');
  const [key, renew] = use_idempotency_key();

  async function add(e) {
    e.preventDefault();
    const made = await run(() => api_post('/api/people', { name }, key), 'تمت إضافة الاسم');
    if (made) {
      set_name('');
      renew();
    }
  }

  return (
    <Card title="الأشخاص">
      {people.data === undefined ? <LoadingNote error={people.error} /> : null}
      <form onSubmit={add}>
        <Field label="المستلم" group>
          <PeoplePicker people={people.data} value={receiver} onChange={set_receiver} />
        </Field>
        <Field label="الاسم" error={field_error(error, 'الاسم')} hint="اسم جديد للقائمة">
          <input name="name" value={name} onChange={(e) => set_name(e.target.value)} />
        </Field>
        <Field label="المبلغ" error={field_error(error, 'المبلغ')}>
          <MoneyInput name="amount" label="المبلغ" value={amount} onChange={set_amount} />
        </Field>
        <FormError error={error} />
        <button type="submit" className="primary" disabled={busy}>
          إضافة
        </button>
      </form>
    </Card>
  );
}

function DebtsCard() {
  return (
    <Card title="الديون">
      <div className="table-wrap">
        <table className="list">
          <thead>
            <tr>
              <th>الزبون</th>
              <th>الحالة</th>
              <th>الباقي</th>
              <th>الاستحقاق</th>
            </tr>
          </thead>
          <tbody>
            {debts.map((d) => (
              <tr key={d.id} className={d.status === 'red' ? 'late' : undefined}>
                <td>{d.customer}</td>
                <td>
                  <StatusBadge status={d.status} />
                </td>
                <td className="num">{format_money(d.remaining)}</td>
                <td className="num">{d.due}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
    </Card>
  );
}

function ReceiptButton() {
  const [open, set_open] = useState(false);
  return (
    <>
      <button type="button" className="ghost" onClick={() => set_open(true)}>
        وصل تجربة
      </button>
      {open ? (
        <Modal title="وصل" onClose={() => set_open(false)}>
          <div className="receipt" id="receipt">
            <strong>محل النور</strong>
            <p>دفعة: {format_money(50000)}</p>
          </div>
        </Modal>
      ) : null}
    </>
  );
}

function Sample() {
  return (
    <PageFrame title="الديون والأقساط" actions={<ReceiptButton />}>
      <div className="stats">
        <Stat label="الباقي على الزبائن" value={format_money(1825000)} />
        <Stat label="متأخر" value={format_money(250000)} tone="bad" />
        <Stat label="محصل هذا الشهر" value={format_money(600000)} tone="good" />
        <Stat label="فرق الصندوق" value={format_money(-2500)} tone="warn" />
      </div>
      <div className="grid-2">
        <DebtsCard />
        <PeopleCard />
      </div>
    </PageFrame>
  );
}

function Harness() {
  return (
    <SignedIn>
      {(session) => (
        <div className="app">
          <aside className="sidebar">
            <strong>{session.shopName}</strong>
            <span className="pill pill-good">متصل</span>
            <nav>
              <a href="#/">الرئيسية</a>
              <br />
              <a href="#/debts">الديون والأقساط</a>
            </nav>
            <div className="shortcuts small">F1 بيع · F2 الديون</div>
          </aside>
          <main className="main">
            <Sample />
          </main>
        </div>
      )}
    </SignedIn>
  );
}

watch_table_labels();
createRoot(document.getElementById('root')).render(<Harness />);
