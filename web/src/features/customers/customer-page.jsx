// One customer: the account's figures, debts, statement with a running
// balance and credit movements, and the actions on the account.
import { Banknote, Plus } from 'lucide-react';
import { useMemo, useState } from 'react';
import { AdditionForm } from '../../components/addition-form.jsx';
import { AdjustmentSlip } from '../../components/adjustment-slip.jsx';
import { ClearanceCertificate } from '../../components/clearance-certificate.jsx';
import { Card, EmptyNote, LoadingNote, Stat, StatusBadge } from '../../components/notes.jsx';
import { PageFrame } from '../../components/page-frame.jsx';
import { PaymentReceipt } from '../../components/payment-receipt.jsx';
import { use_load } from '../../components/use-load.js';
import { api_get } from '../../lib/api.js';
import { date_time_text, format_money, format_number } from '../../lib/format.js';
import { go_to } from '../frame/route.js';
import { AccountPaymentForm } from './account-payment-form.jsx';
import { CustomerForm } from './customer-form.jsx';
import { statement_text, with_balances } from './statement.js';

function DebtsCard({ debts, onAdd }) {
  if (!debts.length) return <EmptyNote text="لا توجد ديون" />;
  return (
    <div className="table-wrap">
      <table className="list customer-debts">
        <tbody>
          {debts.map((d) => (
            <tr key={d.id} className="clickable" onClick={() => go_to(`debts/${d.id}`)}>
              <td>
                <StatusBadge status={d.status} />
              </td>
              <td>
                {d.kind}
                {d.description ? ` — ${d.description}` : ''}
                <div className="muted small">
                  {d.plan === 'open' ? 'على الحساب' : `قسط ${format_money(d.monthly)}`}
                  {Number(d.total) !== Number(d.original_total) ? ` · كان ${format_money(d.original_total)}` : ''}
                </div>
              </td>
              <td className="num">{format_money(d.total)}</td>
              <td className="num">الباقي {format_money(d.remaining)}</td>
              <td className="no-print row-actions" onClick={(e) => e.stopPropagation()} onKeyDown={(e) => e.stopPropagation()}>
                {d.status !== 'cancelled' ? (
                  <button type="button" className="small ghost" onClick={() => onAdd(d)}>
                    <Plus size={16} aria-hidden="true" /> إضافة
                  </button>
                ) : null}
              </td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

function Statement({ lines }) {
  const rows = useMemo(() => with_balances(lines), [lines]);
  if (!rows.length) return <EmptyNote text="لا توجد حركات" />;
  return (
    <div className="table-wrap">
      <table className="list statement">
        <thead>
          <tr>
            <th>التاريخ</th>
            <th>البيان</th>
            <th>عليه</th>
            <th>دفع</th>
            <th>الرصيد</th>
          </tr>
        </thead>
        <tbody>
          {rows.map((l, i) => (
            <tr key={i} className={l.voided ? 'voided struck' : undefined}>
              <td className="num" dir="ltr">
                {date_time_text(l.at)}
              </td>
              <td>{statement_text(l)}</td>
              <td className="num">{Number(l.debit) ? format_money(l.debit) : ''}</td>
              <td className="num">{Number(l.credit) ? format_money(l.credit) : ''}</td>
              <td className="num">{format_money(l.balance)}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

function Credits({ credits }) {
  return (
    <Card title="رصيد العميل">
      <p className="muted">ما زاد له من إرجاع بضاعة. يُستعمل في دفعة على أي دين له («من رصيد العميل»)، ولا يدخل الصندوق.</p>
      <div className="table-wrap">
        <table className="list">
          <thead>
            <tr>
              <th>التاريخ</th>
              <th>البيان</th>
              <th>المبلغ</th>
              <th>أدخلها</th>
            </tr>
          </thead>
          <tbody>
            {credits.map((c) => (
              <tr key={c.id}>
                <td className="num" dir="ltr">
                  {date_time_text(c.created_at)}
                </td>
                <td>{c.note}</td>
                <td className="num">
                  <span>
                    <bdi dir="ltr">{`${Number(c.amount) > 0 ? '+' : '\u2212'}${format_number(Math.abs(Number(c.amount)))}`}</bdi> د.ع
                  </span>
                </td>
                <td>{c.entered_by}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
    </Card>
  );
}

export function CustomerPage({ id }) {
  const loaded = use_load(() => api_get(`/api/customers/${id}`), [id]);
  const [dialog, set_dialog] = useState(null);
  const page = loaded.data;
  if (!page) return <LoadingNote error={loaded.error} />;
  const { customer } = page;
  const debts = page.debts ?? [];
  const open = debts.filter((d) => d.status !== 'settled' && d.status !== 'cancelled');
  const settled = debts.filter((d) => d.status === 'settled');
  const show = (kind, value) => set_dialog({ kind, value });
  const close = () => {
    set_dialog(null);
    loaded.reload();
  };

  return (
    <PageFrame
      title={customer.name}
      actions={
        <>
          <a className="button ghost" href="#/customers">
            رجوع
          </a>
          <button type="button" className="ghost" onClick={() => show('edit')}>
            تعديل
          </button>
          <button type="button" className="ghost" onClick={() => window.print()}>
            طباعة الكشف
          </button>
          {open.length === 0 && settled.length > 0 ? (
            <button type="button" className="ghost" onClick={() => show('certificate')}>
              براءة ذمة
            </button>
          ) : null}
          {open.length > 0 ? (
            <button type="button" className="ghost" onClick={() => show('payment')}>
              <Banknote size={18} aria-hidden="true" /> دفعة على الحساب
            </button>
          ) : null}
          <a className="button primary" href={`#/debts/new/${customer.id}`}>
            + دين جديد
          </a>
        </>
      }
    >
      <p>
        الهاتف: {customer.phone ? <span dir="ltr">{customer.phone}</span> : '—'} {customer.notes ? `· ${customer.notes}` : ''}
      </p>
      <div className="stats">
        <Stat label="مجموع الباقي عليه" value={format_money(page.remaining)} />
        <Stat label="الديون المفتوحة" value={open.length} />
        {Number(page.credit) > 0 ? <Stat label="رصيده عندنا" value={format_money(page.credit)} tone="good" /> : null}
      </div>
      <Card title="الديون">
        <DebtsCard debts={debts} onAdd={(d) => show('addition', d)} />
      </Card>
      <Card title="كشف الحساب">
        <Statement lines={page.statement} />
      </Card>
      {page.credits?.length ? <Credits credits={page.credits} /> : null}
      <CustomerDialogs page={page} open={open} settled={settled} dialog={dialog} onShow={show} onClose={close} />
    </PageFrame>
  );
}

function CustomerDialogs({ page, settled, dialog, onShow, onClose }) {
  if (!dialog) return null;
  const { kind, value } = dialog;
  switch (kind) {
    case 'edit':
      return <CustomerForm customer={page.customer} onClose={onClose} />;
    case 'certificate':
      return <ClearanceCertificate customer={page.customer.name} debts={settled} onClose={onClose} />;
    case 'payment':
      return (
        <AccountPaymentForm
          customer={page.customer}
          debts={page.debts}
          credit={page.credit}
          onClose={onClose}
          onSaved={(r) => onShow('receipt', r)}
        />
      );
    case 'receipt':
      return <PaymentReceipt r={value} onClose={onClose} />;
    case 'addition':
      return <AdditionForm debt={value} onClose={onClose} onSaved={(answer) => onShow('slip', answer)} />;
    case 'slip':
      return <AdjustmentSlip r={value} onClose={onClose} />;
    default:
      return null;
  }
}
