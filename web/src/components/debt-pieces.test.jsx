import { act, fireEvent, render, renderHook, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ChangePreviewLines, change_preview } from './change-preview.jsx';
import { DaySelect } from './day-select.jsx';
import { ScheduleTable } from './schedule-table.jsx';
import { SlipFrame } from './slip-frame.jsx';
import { TestSession } from './test-session.jsx';

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('ScheduleTable', () => {
  const line = (seq, amount, paid, due_date) => ({ seq, year: 2026, month: seq, amount, paid, due_date, alert_date: '' });

  it('marks paid lines done with a check, unpaid lines due before today late, today not', () => {
    const schedule = [
      line(1, 250000, 250000, '2026-01-27'),
      line(2, 250000, 100000, '2026-02-26'),
      line(3, 250000, 0, '2026-02-27'),
      line(4, 150000, 200000, '2026-04-27'),
    ];
    render(<ScheduleTable schedule={schedule} today="2026-02-27" />);
    const rows = screen.getAllByRole('row').slice(1);
    expect(rows.map((r) => r.className)).toEqual(['done', 'late', '', 'done']);
    expect(rows[0].cells[1].textContent).toBe('2026-01');
    expect(rows[0].cells[3].querySelector('[aria-label="مدفوع"]')).toBeTruthy();
    expect(rows[1].cells[2].textContent).toBe('250,000');
    expect(rows[1].cells[3].textContent).toBe('100,000');
  });
});

describe('DaySelect', () => {
  it('offers the days 1 to 31 and hands back a number', () => {
    const changed = vi.fn();
    render(<DaySelect name="alert_day" value={25} onChange={changed} />);
    const select = screen.getByRole('combobox');
    expect(select.options.length).toBe(31);
    expect(select.value).toBe('25');
    fireEvent.change(select, { target: { value: '3' } });
    expect(changed).toHaveBeenCalledWith(3);
  });
});

const state = (remaining, months_left, next_due_date, monthly = 250000) => ({
  remaining,
  months_left,
  next_due_date,
  terms: { plan: 'installments', monthly },
});

describe('ChangePreviewLines', () => {
  it('shows old and new where they differ and only the new where they agree', () => {
    render(<ChangePreviewLines preview={{ before: state(900000, 4, '2026-03-27'), after: state(1100000, 5, '2026-03-27') }} />);
    const lines = screen.getAllByRole('paragraph').map((p) => p.textContent);
    expect(lines).toEqual(['القسط 250,000 د.ع · كان 4 أشهر، يصير 5 أشهر', 'الباقي كان 900,000 د.ع، يصير 1,100,000 د.ع']);
  });

  it('names the next due date when it moves, and leaves out the instalment of an open plan', () => {
    const before = { ...state(500000, 0, null), terms: { plan: 'open' } };
    const after = { ...state(500000, 0, '2026-05-01'), terms: { plan: 'open' } };
    render(<ChangePreviewLines preview={{ before, after }} />);
    expect(screen.getAllByRole('paragraph').map((p) => p.textContent)).toEqual(['الباقي 500,000 د.ع', 'القسط القادم 2026-05-01']);
  });

  it('shows an error in place of the lines', () => {
    render(<ChangePreviewLines preview={null} error="هذا الدين ملغى" />);
    expect(screen.getByText('هذا الدين ملغى').className).toContain('form-error');
  });
});

describe('change_preview', () => {
  it('asks once 250 ms after a burst of changes, never while there is no change', async () => {
    vi.useFakeTimers();
    const fetch = vi.fn(async () => ({ status: 200, text: async () => JSON.stringify({ before: {}, after: {} }) }));
    vi.stubGlobal('fetch', fetch);
    const { result, rerender } = renderHook(({ change }) => change_preview(7, change), {
      initialProps: { change: null },
    });
    await act(async () => vi.advanceTimersByTime(1000));
    expect(fetch).not.toHaveBeenCalled();
    for (const amount of [1, 12, 120]) {
      rerender({ change: { kind: 'addition', amount } });
      await act(async () => vi.advanceTimersByTime(100));
    }
    rerender({ change: { kind: 'addition', amount: 120 } });
    await act(async () => vi.advanceTimersByTime(250));
    expect(fetch).toHaveBeenCalledTimes(1);
    expect(fetch.mock.calls[0][0]).toBe('/api/debts/7/preview');
    expect(JSON.parse(fetch.mock.calls[0][1].body)).toEqual({ kind: 'addition', amount: 120 });
    expect(result.current.preview).toEqual({ before: {}, after: {} });
    rerender({ change: null });
    expect(result.current.preview).toBeNull();
  });
});

describe('SlipFrame', () => {
  it('holds the shop name, the lines and the thanks inside one receipt block', () => {
    render(
      <TestSession>
        <SlipFrame title="وصل خصم" onClose={() => {}}>
          <p>خُصم: 5,000 د.ع</p>
        </SlipFrame>
      </TestSession>,
    );
    const block = document.querySelector('.receipt');
    expect(block.textContent).toBe('محل النورخُصم: 5,000 د.عشكرًا لتعاملكم معنا');
    expect(screen.getByRole('button', { name: 'طباعة' })).toBeTruthy();
  });
});
