import { describe, expect, it } from 'vitest';
import { reminder_text, whatsapp_number, whatsapp_reminder_link } from './whatsapp.js';

describe('whatsapp_number', () => {
  it.each([
    ['0770 123 4567', '9647701234567'],
    ['+964 770 123 4567', '9647701234567'],
    ['07701', '9647701'],
    [null, ''],
  ])('%j dials %s', (phone, number) => expect(whatsapp_number(phone)).toBe(number));
});

const debt = {
  customer_name: 'حسين علي',
  customer_phone: '0770 123 4567',
  plan: 'installments',
  status: 'orange',
  remaining: 900000,
  arrears: 0,
  next_amount: 250000,
  next_due_date: '2026-03-27',
  due_date: null,
};

describe('reminder_text', () => {
  it.each([
    ['a coming instalment', {}, 'مرحبًا حسين علي، تذكير لطيف من محل النور: القسط القادم 250,000 د.ع بتاريخ 2026-03-27. الباقي الكلي 900,000 د.ع. شكرًا لك.'],
    ['a late instalment', { status: 'red', arrears: 250000 }, 'مرحبًا حسين علي، نذكّرك من محل النور بأن عليك قسطًا متأخرًا بمبلغ 250,000 د.ع. الباقي الكلي 900,000 د.ع. نرجو المراجعة، وشكرًا لك.'],
    ['a late open-plan debt', { plan: 'open', status: 'red', due_date: '2026-02-01' }, 'مرحبًا حسين علي، تذكير لطيف من محل النور: الباقي عليك 900,000 د.ع ويُستحق بتاريخ 2026-02-01. شكرًا لك.'],
    ['an open-plan debt without a date', { plan: 'open' }, 'مرحبًا حسين علي، تذكير لطيف من محل النور: الباقي عليك 900,000 د.ع. شكرًا لك.'],
  ])('for %s', (_, change, text) => {
    expect(reminder_text({ ...debt, ...change }, 'محل النور')).toBe(text);
  });
});

describe('whatsapp_reminder_link', () => {
  it('dials the number and carries the encoded text', () => {
    const link = new URL(whatsapp_reminder_link(debt, 'محل النور'));
    expect(link.origin + link.pathname).toBe('https://wa.me/9647701234567');
    expect(link.searchParams.get('text')).toBe(reminder_text(debt, 'محل النور'));
  });

  it('gives nothing for a number of fewer than 10 digits', () => {
    expect(whatsapp_reminder_link({ ...debt, customer_phone: '07701' }, 'x')).toBeNull();
    expect(whatsapp_reminder_link({ ...debt, customer_phone: '' }, 'x')).toBeNull();
  });
});
