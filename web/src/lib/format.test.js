import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  date_part,
  date_time_text,
  format_money,
  format_number,
  local_today,
  pdf_file_name,
  to_ascii_digits,
} from './format.js';

const ltr = (s) => `\u2066${s}\u2069`;

describe('Format.format_number', () => {
  it.each([
    [null, '0'],
    [undefined, '0'],
    [0, '0'],
    [7, '7'],
    [999, '999'],
    [1000, '1,000'],
    [1500000, '1,500,000'],
    [1234.5678, '1,234.568'],
    [0.1, '0.1'],
    [-2500, ltr('-2,500')],
    [-1234567, ltr('-1,234,567')],
    [9007199254740991, '9,007,199,254,740,991'],
  ])('%s shows %s', (value, text) => {
    expect(format_number(value)).toBe(text);
  });

  it('puts no direction marks on zero or positive numbers', () => {
    for (const n of [0, 1, 1e6]) expect(format_number(n)).not.toMatch(/[\u2066\u2069]/);
  });
});

describe('Format.format_money', () => {
  it.each([
    [1500000, '1,500,000 د.ع'],
    [null, '0 د.ع'],
    [-2500, `${ltr('-2,500')} د.ع`],
  ])('%s shows %s', (value, text) => {
    expect(format_money(value)).toBe(text);
  });
});

describe('Format.dates', () => {
  it.each([
    ['2026-03-09T23:45:10+03:00', '2026-03-09', '2026-03-09 23:45'],
    ['2026-12-31T00:05:00-05:00', '2026-12-31', '2026-12-31 00:05'],
    [null, '', ''],
    ['', '', ''],
  ])('%s keeps the wall-clock time the server wrote', (stamp, day, day_time) => {
    expect(date_part(stamp)).toBe(day);
    expect(date_time_text(stamp)).toBe(day_time);
  });

  it('writes the local day with four, two and two digits', () => {
    expect(local_today(new Date(2026, 0, 5, 23, 59))).toBe('2026-01-05');
    expect(local_today(new Date(987, 10, 30))).toBe('0987-11-30');
  });
});

describe('Format.pdf_file_name', () => {
  afterEach(() => vi.useRealTimers());

  it('joins shop, title and the local day', () => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date(2026, 6, 4, 10, 0));
    expect(pdf_file_name('محل النور', 'الديون')).toBe('محل النور - الديون - 2026-07-04');
  });
});

describe('Format.to_ascii_digits', () => {
  it.each([
    ['٠١٢٣٤٥٦٧٨٩', '0123456789'],
    ['۰۱۲۳۴۵۶۷۸۹', '0123456789'],
    ['٢٬٥٠٠ د.ع', '2٬500 د.ع'],
    ['abc 12', 'abc 12'],
    ['', ''],
  ])('%s becomes %s', (text, ascii) => {
    expect(to_ascii_digits(text)).toBe(ascii);
  });
});
