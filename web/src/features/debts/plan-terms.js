// What the new-debt form sends: the plan's terms, the preview's plan and the
// figures of the calculation line.
import { last_month_text, next_month_text } from '../../lib/plan.js';

export function new_debt_form(now = new Date()) {
  return {
    kind: '',
    description: '',
    total: '',
    down_payment: '',
    plan: 'installments',
    monthly: '',
    alert_day: 25,
    due_day: 27,
    first: next_month_text(now),
    due_date: '',
    giver_id: '',
    notes: '',
    opening: false,
    paid_before: '',
  };
}

const n = (v) => (v === '' || v === null || v === undefined ? 0 : Number(v));

export function plan_terms(form) {
  if (form.plan === 'open') return { plan: 'open', due_date: form.due_date || null };
  const [year, month] = String(form.first ?? '').split('-');
  return {
    plan: 'installments',
    monthly: n(form.monthly),
    alert_day: n(form.alert_day),
    due_day: n(form.due_day),
    first_year: n(year),
    first_month: n(month),
  };
}

// The plan to preview, or null when there is nothing to preview yet.
export function preview_plan(form) {
  if (form.plan === 'open' || !n(form.total)) return null;
  const terms = plan_terms(form);
  if (!terms.monthly || !terms.alert_day || !terms.due_day) return null;
  const { plan: _plan, ...rest } = terms;
  return { ...rest, total: n(form.total), down_payment: n(form.down_payment) };
}

// The rest after the down payment, the number of months and the last month.
export function plan_figures(form) {
  const rest = Math.max(0, n(form.total) - n(form.down_payment));
  const monthly = n(form.monthly);
  const months = form.plan !== 'open' && monthly > 0 ? Math.ceil(rest / monthly) : 0;
  return { rest, months, last: last_month_text(form.first, months) };
}

export function new_debt_body(form, picked, new_customer) {
  return {
    ...plan_terms(form),
    total: n(form.total),
    down_payment: n(form.down_payment),
    customer_id: picked ? picked.id : null,
    new_customer: picked ? null : new_customer,
    kind: form.kind,
    description: form.description,
    notes: form.notes,
    giver_id: form.giver_id ? Number(form.giver_id) : null,
    opening: Boolean(form.opening),
    paid_before: form.opening ? n(form.paid_before) : 0,
  };
}
