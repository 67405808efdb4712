// A new debt: the customer, the goods, the amounts and the way of paying,
// with the schedule the server works out shown while the form is filled.
import { useCallback, useEffect, useMemo, useState } from 'react';
import { AdditionForm } from '../../components/addition-form.jsx';
import { AdjustmentSlip } from '../../components/adjustment-slip.jsx';
import { ChoiceChips, PeoplePicker, use_own_person_default } from '../../components/choice.jsx';
import { DaySelect } from '../../components/day-select.jsx';
import { Field, field_error } from '../../components/field.jsx';
import { FormError } from '../../components/form-error.jsx';
import { MoneyInput } from '../../components/money-input.jsx';
import { Card, StatusBadge, StatusDot } from '../../components/notes.jsx';
import { PageFrame } from '../../components/page-frame.jsx';
import { ScheduleTable } from '../../components/schedule-table.jsx';
import { use_action } from '../../components/use-action.js';
import { use_load } from '../../components/use-load.js';
import { use_notify } from '../../components/toasts.jsx';
import { use_preview } from '../../components/use-preview.js';
import { api_get, api_post } from '../../lib/api.js';
import { format_money } from '../../lib/format.js';
import { use_idempotency_key } from '../../lib/idempotency.js';
import { debt_item_kinds } from '../../lib/lists.js';
import { go_to } from '../frame/route.js';
import { is_open_debt } from './debt-labels.js';
import { CustomerCard } from './new-debt-customer.jsx';
import { new_debt_body, new_debt_form, plan_figures, preview_plan } from './plan-terms.js';

function use_customer_pick(customer_id) {
  const [picked, set_picked] = useState(null);
  const [new_customer, set_new_customer] = useState(null);
  const [search, set_search] = useState('');

  useEffect(() => {
    if (!customer_id) return;
    api_get(`/api/customers/${customer_id}`).then(
      (page) => set_picked(page.customer),
      () => {},
    );
  }, [customer_id]);

  const page = use_load(() => (picked ? api_get(`/api/customers/${picked.id}`) : Promise.resolve(null)), [picked?.id]);
  const open_debts = useMemo(
    () => (picked && page.data?.customer?.id === picked.id ? page.data.debts.filter(is_open_debt) : []),
    [picked, page.data],
  );
  return { picked, set_picked, new_customer, set_new_customer, search, set_search, open_debts };
}

function PreviewCard({ form, preview, error }) {
  if (form.plan === 'open') {
    return <p className="muted">دين على الحساب: لا جدول أقساط. يظهر الباقي في صفحة العميل وفي «الديون».</p>;
  }
  const plan = preview_plan(form);
  if (plan && error) return <p className="form-error">{error}</p>;
  if (!plan || !preview) return <p className="empty">أدخل المبلغ الكلي والقسط الشهري لعرض جدول الأقساط</p>;
  return (
    <>
      <p>
        الباقي <strong>{format_money(preview.remaining)}</strong> على <strong>{preview.months_left}</strong> شهر — الحالة
        الآن <StatusBadge status={preview.status} />
      </p>
      <ScheduleTable schedule={preview.schedule} />
    </>
  );
}

function CalculationLine({ form }) {
  const { rest, months, last } = plan_figures(form);
  if (rest <= 0) return null;
  if (form.plan === 'open') {
    return (
      <p className="calc">
        الباقي <strong>{format_money(rest)}</strong> يُدفع متى ما استطاع العميل، دفعة أو أكثر.
      </p>
    );
  }
  return (
    <p className="calc">
      الباقي <strong>{format_money(rest)}</strong>
      {months > 0 ? (
        <>
          {' ← '}
          <strong>{months}</strong> {months === 1 ? 'شهر' : 'أشهر'}
          {last ? (
            <>
              {' (آخر قسط '}
              <span dir="ltr">{last}</span>)
            </>
          ) : null}
        </>
      ) : null}
    </p>
  );
}

export function NewDebtForm({ customerId }) {
  const [form, set_form] = useState(() => new_debt_form());
  const set = useCallback((name) => (value) => set_form((f) => ({ ...f, [name]: value })), []);
  const pick = use_customer_pick(customerId);
  const [adding_to, set_adding_to] = useState(null);
  const [slip, set_slip] = useState(null);
  const people = use_load(() => api_get('/api/people'));
  const set_giver = useMemo(() => set('giver_id'), [set]);
  use_own_person_default(people.data, form.giver_id, set_giver);
  const [key, renew_key] = use_idempotency_key();
  const { busy, error, setError, run } = use_action();
  const notify = use_notify();
  const plan = preview_plan(form);
  const preview = use_preview(
    plan ? '/api/debts/preview' : null,
    plan ? { plan, payments_after_down: form.opening ? Number(form.paid_before) || 0 : 0 } : null,
  );

  async function save(e) {
    e.preventDefault();
    if (busy) return;
    if (!pick.picked && !(pick.new_customer && pick.new_customer.name.trim())) {
      setError('اختر العميل أو أضف عميلًا جديدًا');
      return;
    }
    if (!form.kind) {
      setError('اختر نوع الحاجة');
      return;
    }
    const body = new_debt_body(form, pick.picked, pick.new_customer);
    const made = await run(() => api_post('/api/debts', body, key), 'تم حفظ الدين');
    if (made === undefined) return;
    renew_key();
    notify(`رقم الدين ${made.id}`);
    go_to(`debts/${made.id}`);
  }

  const e = error;
  const initial_addition = adding_to && {
    amount: form.total,
    description: [form.kind, form.description].filter(Boolean).join(' — '),
  };
  return (
    <PageFrame
      title="دين جديد"
      actions={
        <a className="button ghost" href={customerId ? `#/customers/${customerId}` : '#/debts'}>
          رجوع
        </a>
      }
    >
      <form className="new-debt grid-2" onSubmit={save} noValidate>
        <Card title="1. العميل">
          <CustomerCard state={{ ...pick, on_add_to: set_adding_to }} error={e} />
        </Card>
        <Card title="2. الحاجة">
          <Field label="نوع الحاجة" group error={field_error(e, 'نوع الحاجة مطلوب')}>
            <ChoiceChips value={form.kind} onChange={set('kind')} options={debt_item_kinds} />
          </Field>
          <Field label={form.kind === 'أخرى' ? 'اكتب نوع الحاجة (مطلوب)' : 'وصف (اختياري)'} error={field_error(e, 'اكتب نوع الحاجة')}>
            <input
              name="description"
              placeholder="مثال: سامسونك A15 أسود"
              value={form.description}
              onChange={(ev) => set('description')(ev.target.value)}
            />
          </Field>
          <Field label="من أعطى الحاجة" group error={field_error(e, 'المعطي')}>
            <PeoplePicker people={people.data} value={form.giver_id} onChange={set_giver} />
          </Field>
        </Card>
        <Card title="3. المبالغ وطريقة السداد">
          <div className="grid-2">
            <Field label="المبلغ الكلي" error={field_error(e, 'المبلغ الكلي', 'المبلغ يجب')}>
              <MoneyInput name="total" label="المبلغ الكلي" value={form.total} onChange={set('total')} />
            </Field>
            <Field label="الواصل (المقدمة)" error={field_error(e, 'الدفعة الأولى')}>
              <MoneyInput name="down_payment" label="الواصل (المقدمة)" value={form.down_payment} onChange={set('down_payment')} />
            </Field>
          </div>
          <Field label="طريقة السداد" group error={field_error(e, 'طريقة السداد', 'القسط الشهري')}>
            <ChoiceChips
              value={form.plan}
              onChange={set('plan')}
              options={[
                { value: 'installments', label: 'أقساط شهرية' },
                { value: 'open', label: 'على الحساب (بلا أقساط)' },
              ]}
            />
          </Field>
          {form.plan === 'installments' ? (
            <>
              <div className="grid-2">
                <Field label="القسط الشهري" error={field_error(e, 'القسط الشهري')}>
                  <MoneyInput name="monthly" label="القسط الشهري" value={form.monthly} onChange={set('monthly')} />
                </Field>
                <Field label="أول قسط في شهر">
                  <input type="month" name="first" value={form.first} onChange={(ev) => set('first')(ev.target.value)} />
                </Field>
              </div>
              <CalculationLine form={form} />
              <div className="grid-2">
                <Field
                  label={
                    <>
                      <StatusDot status="orange" /> يوم التنبيه
                    </>
                  }
                  hint="مثل يوم راتب العميل"
                  error={field_error(e, 'يوم التنبيه')}
                >
                  <DaySelect name="alert_day" value={form.alert_day} onChange={set('alert_day')} />
                </Field>
                <Field
                  label={
                    <>
                      <StatusDot status="red" /> يوم المطالبة
                    </>
                  }
                  hint="بعده يصبح متأخرًا"
                  error={field_error(e, 'يوم التنبيه')}
                >
                  <DaySelect name="due_day" value={form.due_day} onChange={set('due_day')} />
                </Field>
              </div>
            </>
          ) : (
            <>
              <CalculationLine form={form} />
              <Field label="يُدفع بتاريخ (اختياري)" hint="بعده يصبح متأخرًا">
                <input type="date" name="due_date" value={form.due_date} onChange={(ev) => set('due_date')(ev.target.value)} />
              </Field>
            </>
          )}
          <label className="check">
            <input type="checkbox" name="opening" checked={form.opening} onChange={(ev) => set('opening')(ev.target.checked)} />
            {' دين قديم من الدفتر (رصيد افتتاحي — لا يدخل الصندوق)'}
          </label>
          {form.opening ? (
            <Field label="المدفوع سابقًا بعد المقدمة" error={field_error(e, 'المدفوع سابقًا')}>
              <MoneyInput name="paid_before" label="المدفوع سابقًا بعد المقدمة" value={form.paid_before} onChange={set('paid_before')} />
            </Field>
          ) : null}
          <Field label="ملاحظات">
            <input name="notes" value={form.notes} onChange={(ev) => set('notes')(ev.target.value)} />
          </Field>
        </Card>
        <Card title={form.plan === 'open' ? 'الحفظ' : 'معاينة الجدول'} className="preview-card">
          <PreviewCard form={form} preview={preview.preview} error={preview.error} />
          <FormError error={e} />
          <button type="submit" className="primary big" disabled={busy}>
            حفظ الدين
          </button>
        </Card>
      </form>
      {adding_to ? (
        <AdditionForm
          debt={{ ...adding_to, customer_name: adding_to.customer_name ?? pick.picked?.name }}
          initial={initial_addition}
          onClose={() => set_adding_to(null)}
          onSaved={(answer) => {
            set_adding_to(null);
            set_slip(answer);
          }}
        />
      ) : null}
      {slip ? <AdjustmentSlip r={slip} onClose={() => go_to(`debts/${slip.slip?.debt_id}`)} /> : null}
    </PageFrame>
  );
}
