import { describe, expect, it } from 'vitest';
import { last_month_text, months_text, next_month_text, postponed_months_text } from './plan.js';

describe('next_month_text', () => {
  it.each([
    [new Date(2026, 2, 31), '2026-04'],
    [new Date(2026, 11, 15), '2027-01'],
    [new Date(2026, 0, 1), '2026-02'],
  ])('after %s is %s', (now, text) => {
    expect(next_month_text(now)).toBe(text);
  });
});

describe('last_month_text', () => {
  it.each([
    ['2026-03', 4, '2026-06'],
    ['2026-11', 3, '2027-01'],
    ['2026-03', 1, '2026-03'],
    ['2026-03', 0, ''],
    ['', 4, ''],
  ])('%s over %i months ends %j', (first, n, last) => {
    expect(last_month_text(first, n)).toBe(last);
  });
});

describe('months_text', () => {
  it.each([
    [1, 'شهر واحد'],
    [2, 'شهران'],
    [3, '3 أشهر'],
    [0, '0 أشهر'],
  ])('%i reads %s', (n, text) => expect(months_text(n)).toBe(text));
});

describe('postponed_months_text', () => {
  it('isolates each month and joins them with an Arabic comma', () => {
    expect(postponed_months_text('2026-03,2026-04')).toBe('\u20662026-03\u2069، \u20662026-04\u2069');
    expect(postponed_months_text(null)).toBe('');
  });
});
