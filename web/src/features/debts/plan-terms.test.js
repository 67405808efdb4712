import { describe, expect, it } from 'vitest';
import { new_debt_body, new_debt_form, plan_figures, plan_terms, preview_plan } from './plan-terms.js';

const form = (change) => ({ ...new_debt_form(new Date(2026, 1, 10)), ...change });

describe('plan_figures', () => {
  it.each([
    [{ total: 1000000, down_payment: 100000, monthly: 250000, first: '2026-03' }, { rest: 900000, months: 4, last: '2026-06' }],
    [{ total: 100000, down_payment: 300000, monthly: 50000 }, { rest: 0, months: 0, last: '' }],
    [{ total: 500000, monthly: '' }, { rest: 500000, months: 0, last: '' }],
    [{ total: 500000, monthly: 100000, plan: 'open' }, { rest: 500000, months: 0, last: '' }],
  ])('%j gives %j', (change, figures) => expect(plan_figures(form(change))).toEqual(figures));
});

describe('preview_plan', () => {
  it.each([
    ['an empty monthly amount', { total: 1000000, monthly: '' }],
    ['an empty total', { total: '', monthly: 250000 }],
    ['a total of 0', { total: 0, monthly: 250000 }],
    ['an open plan', { total: 1000000, monthly: 250000, plan: 'open' }],
  ])('gives nothing for %s', (_, change) => expect(preview_plan(form(change))).toBeNull());

  it('gives the plan with numbers', () => {
    expect(preview_plan(form({ total: 1000000, down_payment: '', monthly: 250000, first: '2026-03' }))).toEqual({
      monthly: 250000,
      alert_day: 25,
      due_day: 27,
      first_year: 2026,
      first_month: 3,
      total: 1000000,
      down_payment: 0,
    });
  });
});

describe('new_debt_body', () => {
  it('sends an open plan with a null date, a new customer, and no paid_before on an ordinary debt', () => {
    const body = new_debt_body(form({ plan: 'open', total: 50000, kind: 'عطور', paid_before: 20000 }), null, { name: 'علي', phone: '' });
    expect(body).toMatchObject({ plan: 'open', due_date: null, customer_id: null, new_customer: { name: 'علي', phone: '' }, paid_before: 0, giver_id: null, down_payment: 0 });
    expect(plan_terms(form({ plan: 'open', due_date: '2026-09-01' }))).toEqual({ plan: 'open', due_date: '2026-09-01' });
  });

  it('sends a picked customer and the paid amount of an opening debt', () => {
    const body = new_debt_body(form({ total: 900000, monthly: 100000, opening: true, paid_before: 300000, giver_id: '4' }), { id: 12 }, { name: 'x' });
    expect(body).toMatchObject({ customer_id: 12, new_customer: null, opening: true, paid_before: 300000, giver_id: 4, plan: 'installments' });
  });
});
