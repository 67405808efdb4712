import { afterEach, describe, expect, it } from 'vitest';
import { banner_text } from './banner.jsx';
import { set_font_size } from './font-size.js';
import { search_hits } from './quick-search.jsx';
import { release_highlights } from './release-notes.js';
import { route_of } from './route.js';

describe('Frame.route_of', () => {
  it.each([
    ['', []],
    ['#/', []],
    ['#/debts', ['debts']],
    ['#/debts/new/12', ['debts', 'new', '12']],
    ['#debts//7/', ['debts', '7']],
    ['#/stock/phones/3567%2001', ['stock', 'phones', '3567%2001']],
  ])('%s is %j', (hash, route) => {
    expect(route_of(hash)).toEqual(route);
  });
});

describe('Frame.set_font_size', () => {
  afterEach(() => localStorage.clear());

  it.each([
    [undefined, null, 16, '1'],
    [undefined, '20', 20, '1.25'],
    [undefined, 'junk', 16, '1'],
    [13, null, 14, '0.875'],
    [23, null, 22, '1.375'],
    [17, '20', 17, '1.0625'],
  ])('size %s with %s stored gives %s', (size, stored, result, zoom) => {
    if (stored !== null) localStorage.setItem('dremo_font', stored);
    expect(set_font_size(size)).toBe(result);
    expect(localStorage.getItem('dremo_font')).toBe(String(result));
    expect(document.documentElement.style.zoom).toBe(zoom);
  });
});

describe('Frame.banner_text', () => {
  it.each([
    [false, { clock: { state: 'ok' } }, null],
    [false, null, null],
    [true, { clock: { state: 'backward', minutes: 5 } }, 'لا يوجد اتصال بالخادم — لا يمكن الحفظ حتى يعود الاتصال'],
    [false, { clock: { state: 'backward', minutes: 1234 } }, 'ساعة الحاسبة الرئيسية رجعت للخلف 1,234 دقيقة — الحفظ متوقف حتى يؤكد المدير التاريخ من الإعدادات'],
    [false, { clock: { state: 'forward_jump', days: 46 } }, 'تاريخ الحاسبة الرئيسية قفز 46 يومًا للأمام — الحفظ متوقف حتى يؤكد المدير التاريخ من الإعدادات'],
  ])('offline %s with %j', (offline, health, text) => {
    expect(banner_text(offline, health)).toBe(text);
  });
});

describe('Frame.release_highlights', () => {
  it.each([
    ['- **طباعة أسرع:** للوصل\n- **بحث**: أوضح', ['طباعة أسرع', 'بحث']],
    ['- عادي\n* **ليس قائمة**\n- **بلا إغلاق', []],
    ['- **a**\n- **b**\n- **c**\n- **d**\n- **e**', ['a', 'b', 'c', 'd']],
    [null, []],
  ])('%j gives %j', (notes, highlights) => {
    expect(release_highlights(notes)).toEqual(highlights);
  });
});

describe('Frame.search_hits', () => {
  it('keeps five of each group in order and writes their details', () => {
    const customers = Array.from({ length: 7 }, (_, i) => ({ id: i + 1, name: `ز${i}`, phone: i ? '0770' : '', debts: i }));
    const phones = [
      { imei: '35 67', brand: 'Nokia', model: '3310', status: 'sold', price_min: 1, price_max: 2 },
      { imei: '11', brand: 'LG', model: 'K', status: 'in_stock', price_min: 150000, price_max: -5 },
    ];
    const items = [{ name: 'عطر', category: 'perfume', quantity: 1200 }];
    const hits = search_hits(customers, phones, items);
    expect(hits.map((h) => h.group)).toEqual([
      ...Array(5).fill('العملاء'), 'الموبايلات', 'الموبايلات', 'الأصناف',
    ]);
    expect(hits[0]).toEqual({ group: 'العملاء', label: 'ز0', detail: ' · 0 دين', target: '#/customers/1' });
    expect(hits[5]).toMatchObject({ label: 'Nokia 3310', detail: '35 67 · مباع', target: '#/stock/phones/35%2067' });
    expect(hits[6].detail).toBe('11 · \u2066150,000–\u2066-5\u2069\u2069');
    expect(hits[7]).toEqual({ group: 'الأصناف', label: 'عطر', detail: 'عطور · متوفر 1,200', target: '#/stock' });
  });
});
