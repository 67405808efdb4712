// A sale on the customer's debt: the customer (found or made here), which
// debt it goes on, the new debt's terms, and live previews of both.
import { useEffect } from 'react';
import { ChangePreviewLines, change_preview } from '../../components/change-preview.jsx';
import { ChoiceChips } from '../../components/choice.jsx';
import { DaySelect } from '../../components/day-select.jsx';
import { Field, field_error } from '../../components/field.jsx';
import { MoneyInput } from '../../components/money-input.jsx';
import { use_load } from '../../components/use-load.js';
import { use_preview } from '../../components/use-preview.js';
import { api_get } from '../../lib/api.js';
import { format_money, format_number } from '../../lib/format.js';
import { use_debounced } from '../../lib/use-debounced.js';
import { adds_to_debt, open_debts, sale_preview_plan } from './credit-state.js';

const kPlans = [
  { value: 'installments', label: 'أقساط شهرية' },
  { value: 'open', label: 'على الحساب (بلا أقساط)' },
];

function CustomerSearch({ credit, set, error }) {
  const text = credit.search;
  const settled = use_debounced(text, 250).trim();
  const found = use_load(() => (settled ? api_get(`/api/customers?q=${encodeURIComponent(settled)}`) : []), [settled]);
  const matches = (settled && Array.isArray(found.data) ? found.data : []).slice(0, 8);
  return (
    <>
      <Field label="الزبون" error={field_error(error, 'الزبون', 'العميل')}>
        <input
          name="credit_customer_search"
          placeholder="ابحث بالاسم أو الهاتف"
          autoComplete="off"
          value={text}
          onChange={(e) => set({ ...credit, search: e.target.value })}
        />
      </Field>
      {matches.length > 0 ? (
        <div className="pick-list">
          {matches.map((c) => (
            <button
              key={c.id}
              type="button"
              className="pick"
              onClick={() => set({ ...credit, customer: { id: c.id, name: c.name, phone: c.phone }, newCustomer: null, target: 'pending' })}
            >
              {c.name}{' '}
              <bdi dir="ltr" className="muted">
                {c.phone}
              </bdi>
            </button>
          ))}
        </div>
      ) : null}
      <button
        type="button"
        className="ghost small"
        onClick={() => set({ ...credit, customer: null, newCustomer: { name: text, phone: '' }, target: 'new' })}
      >
        + زبون جديد
      </button>
    </>
  );
}

function PlanPreview({ plan }) {
  const { preview, error } = use_preview(plan ? '/api/debts/preview' : null, plan ? { plan } : null);
  if (!plan) return null;
  if (error) return <p className="form-error preview-error">{error}</p>;
  if (!preview) return null;
  return (
    <p className="preview-lines" aria-live="polite">
      الباقي <strong>{format_money(preview.remaining)}</strong> على <strong>{format_number(preview.months_left)}</strong>{' '}
      {preview.months_left === 1 ? 'شهر' : 'أشهر'}
    </p>
  );
}

function NewDebtTerms({ credit, set, total, error }) {
  const field = (name) => (value) => set({ ...credit, [name]: value });
  return (
    <>
      <Field label="طريقة السداد" group>
        <ChoiceChips value={credit.plan} onChange={field('plan')} options={kPlans} />
      </Field>
      <div className="form-row">
        <Field label="الواصل (المقدمة)" error={field_error(error, 'الدفعة الأولى', 'المقدمة')}>
          <MoneyInput name="credit_down_payment" value={credit.down_payment} onChange={field('down_payment')} />
        </Field>
        {credit.plan === 'installments' ? (
          <Field label="القسط الشهري" error={field_error(error, 'القسط الشهري')}>
            <MoneyInput name="credit_monthly" value={credit.monthly} onChange={field('monthly')} />
          </Field>
        ) : (
          <Field label="يُدفع بتاريخ (اختياري)">
            <input type="date" name="credit_due_date" value={credit.due_date} onChange={(e) => field('due_date')(e.target.value)} />
          </Field>
        )}
      </div>
      {credit.plan === 'installments' ? (
        <div className="form-row">
          <Field label="أول قسط في شهر">
            <input type="month" name="credit_first" value={credit.first} onChange={(e) => field('first')(e.target.value)} />
          </Field>
          <Field label="يوم التنبيه">
            <DaySelect name="credit_alert_day" value={credit.alert_day} onChange={field('alert_day')} />
          </Field>
          <Field label="يوم المطالبة">
            <DaySelect name="credit_due_day" value={credit.due_day} onChange={field('due_day')} />
          </Field>
        </div>
      ) : null}
      <PlanPreview plan={sale_preview_plan(credit, total)} />
    </>
  );
}

function AdditionPreview({ debt_id, total }) {
  const { preview, error } = change_preview(debt_id, total > 0 ? { kind: 'addition', amount: total } : null);
  return <ChangePreviewLines preview={preview} error={error} />;
}

export function CreditSaleBlock({ credit, setCredit: set, total, error }) {
  const customer_id = credit.customer?.id;
  const page = use_load(() => (customer_id ? api_get(`/api/customers/${customer_id}`) : null), [customer_id]);
  const page_ready = customer_id && page.data?.customer?.id === customer_id;
  const debts = page_ready ? open_debts(page.data) : [];
  const first_debt = debts[0]?.id;

  // A chosen customer's sale goes on the first open debt unless changed.
  useEffect(() => {
    if (credit.target !== 'pending' || !page_ready) return;
    set((c) => (c.target === 'pending' ? { ...c, target: first_debt ? String(first_debt) : 'new' } : c));
  }, [credit.target, page_ready, first_debt, set]);

  const adding = adds_to_debt(credit);
  const field = (name) => (value) => set({ ...credit, [name]: value });

  return (
    <div className="credit-block">
      {credit.customer ? (
        <div className="credit-customer">
          <strong>{credit.customer.name}</strong>
          {credit.customer.phone ? <bdi dir="ltr">{credit.customer.phone}</bdi> : null}
          <button type="button" className="small ghost" onClick={() => set({ ...credit, customer: null, target: 'new' })}>
            تغيير
          </button>
        </div>
      ) : credit.newCustomer ? (
        <div className="form-row">
          <Field label="اسم الزبون الجديد" error={field_error(error, 'اسم الزبون', 'اسم العميل')}>
            <input
              name="credit_customer_name"
              autoFocus
              value={credit.newCustomer.name}
              onChange={(e) => set({ ...credit, newCustomer: { ...credit.newCustomer, name: e.target.value } })}
            />
          </Field>
          <Field label="الهاتف">
            <input
              name="credit_customer_phone"
              type="tel"
              dir="ltr"
              value={credit.newCustomer.phone}
              onChange={(e) => set({ ...credit, newCustomer: { ...credit.newCustomer, phone: e.target.value } })}
            />
          </Field>
        </div>
      ) : (
        <CustomerSearch credit={credit} set={set} error={error} />
      )}
      {credit.customer && debts.length > 0 ? (
        <Field label="على أي دين؟" group error={field_error(error, 'دين قائم', 'هذا الدين')}>
          <ChoiceChips
            value={credit.target}
            onChange={field('target')}
            options={[
              ...debts.map((d) => ({
                value: String(d.id),
                label: `إضافة على دينه: ${d.kind}${d.description ? ` — ${d.description}` : ''} (الباقي ${format_number(d.remaining)})`,
              })),
              { value: 'new', label: 'دين جديد منفصل' },
            ]}
          />
        </Field>
      ) : null}
      {adding ? (
        <>
          <AdditionPreview debt_id={Number(credit.target)} total={total} />
          <Field label="الواصل الآن (اختياري، دفعة على الدين)" error={field_error(error, 'المبلغ أكبر من الباقي')}>
            <MoneyInput name="credit_paid_now" value={credit.paid_now} onChange={field('paid_now')} />
          </Field>
        </>
      ) : null}
      {credit.target === 'new' && (credit.customer || credit.newCustomer) ? (
        <NewDebtTerms credit={credit} set={set} total={total} error={error} />
      ) : null}
    </div>
  );
}
