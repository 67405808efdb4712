import { act, fireEvent, render, renderHook, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { ChunkedTable } from './chunked-table.jsx';
import { ChoiceChips, PeoplePicker, Select, active_people_options, use_own_person_default } from './choice.jsx';
import { Field, field_error } from './field.jsx';
import { FormError } from './form-error.jsx';
import { Modal } from './modal.jsx';
import { MoneyInput, parse_amount } from './money-input.jsx';
import { StatusBadge } from './notes.jsx';
import { label_table_cells } from './table-labels.js';
import { TestSession } from './test-session.jsx';
import { use_action } from './use-action.js';
import { use_load } from './use-load.js';

function Amount({ start = '', money, spy = () => {} }) {
  const [value, set_value] = useState(start);
  return (
    <MoneyInput
      value={value}
      money={money}
      label="المبلغ"
      onChange={(v) => {
        spy(v);
        set_value(v);
      }}
    />
  );
}

describe('MoneyInput', () => {
  it.each([
    ['٢٥٠٠', '2,500', 2500],
    ['۱۲۰۰۰', '12,000', 12000],
    ['12ab3', '123', 123],
    ['abc', '', ''],
    ['12345678901234', '1,234,567,890,123', 1234567890123],
  ])('typing %s shows %s and reports %s', async (typed, shown, reported) => {
    const spy = vi.fn();
    render(<Amount spy={spy} />);
    await userEvent.type(screen.getByLabelText('المبلغ'), typed);
    expect(screen.getByLabelText('المبلغ').value).toBe(shown);
    expect(spy).toHaveBeenLastCalledWith(reported);
  });

  it.each([
    ['١٬٢٥٠٬٠٠٠', 1250000],
    ['1,250,000 د.ع', 1250000],
    ['', ''],
  ])('reads pasted %s as %s', (text, value) => {
    expect(parse_amount(text)).toBe(value);
  });

  it.each([
    ['', '1,000'],
    [0, '1,000'],
    [25, '25,000'],
    [9999999999999, '9,999,999,999,999,000'],
  ])('"000" on %s gives %s', async (start, shown) => {
    render(<Amount start={start} />);
    await userEvent.click(screen.getByRole('button', { name: '000' }));
    expect(screen.getByLabelText('المبلغ').value).toBe(shown);
  });

  it('keeps "000" out of the tab order and draws no unit for counts', () => {
    const { rerender } = render(<Amount />);
    expect(screen.getByRole('button', { name: '000' }).tabIndex).toBe(-1);
    expect(screen.getByText('د.ع')).toBeTruthy();
    rerender(<Amount money={false} />);
    expect(screen.queryByRole('button', { name: '000' })).toBeNull();
    expect(screen.queryByText('د.ع')).toBeNull();
  });
});

describe('Field', () => {
  it.each([
    ['المبلغ يجب أن يكون أكبر من صفر', ['المبلغ'], true],
    ['المبلغ يجب أن يكون أكبر من صفر', ['الاسم', 'المبلغ'], true],
    ['الاسم مطلوب', ['المبلغ'], false],
    [null, ['المبلغ'], false],
    ['', ['المبلغ'], false],
  ])('field_error(%s, %j) shows: %s', (error, words, shown) => {
    expect(field_error(error, ...words)).toBe(shown ? error : undefined);
  });

  it('marks a plain input invalid and described by the error, replacing the hint', () => {
    render(
      <Field label="الاسم" hint="كما يظهر في الوصل" error="الاسم مطلوب">
        <input name="name" />
      </Field>,
    );
    const input = screen.getByLabelText(/الاسم/, { selector: 'input' });
    expect(input.getAttribute('aria-invalid')).toBe('true');
    expect(document.getElementById(input.getAttribute('aria-describedby')).textContent).toBe('الاسم مطلوب');
    expect(screen.queryByText('كما يظهر في الوصل')).toBeNull();
    expect(input.closest('label').className).toBe('field field-bad');
  });

  it('tells a money input inside it that it is invalid', () => {
    render(
      <Field label="المبلغ" error="المبلغ يجب أن يكون أكبر من صفر">
        <MoneyInput value="" onChange={() => {}} label="المبلغ" />
      </Field>,
    );
    expect(screen.getByRole('textbox').getAttribute('aria-invalid')).toBe('true');
  });
});

describe('FormError', () => {
  it('takes the focus each time the error is set or changes', () => {
    const { rerender } = render(<FormError error={null} />);
    expect(screen.queryByRole('alert')).toBeNull();
    rerender(<FormError error="خطأ أول" />);
    expect(document.activeElement).toBe(screen.getByRole('alert'));
    document.activeElement.blur();
    rerender(<FormError error="خطأ ثان" />);
    expect(document.activeElement.textContent).toBe('خطأ ثان');
  });
});

function ModalOwner() {
  const [open, set_open] = useState(false);
  return (
    <>
      <button type="button" onClick={() => set_open(true)}>
        افتح
      </button>
      {open ? (
        <Modal title="دفعة جديدة" onClose={() => set_open(false)}>
          <input aria-label="داخل" />
        </Modal>
      ) : null}
    </>
  );
}

describe('Modal', () => {
  it.each([
    ['Escape', async () => userEvent.keyboard('{Escape}')],
    ['the close button', async () => userEvent.click(screen.getByRole('button', { name: 'إغلاق' }))],
  ])('closes on %s and gives the focus back to the opener', async (_, close) => {
    render(<ModalOwner />);
    const opener = screen.getByRole('button', { name: 'افتح' });
    await userEvent.click(opener);
    expect(screen.getByRole('dialog', { name: 'دفعة جديدة' })).toBeTruthy();
    await close();
    expect(screen.queryByRole('dialog')).toBeNull();
    await waitFor(() => expect(document.activeElement).toBe(opener));
  });

  it('gives the focus back at each level when a dialog over another closes, then the other', async () => {
    function Nested() {
      const [outer, set_outer] = useState(false);
      const [inner, set_inner] = useState(false);
      return (
        <>
          <button type="button" onClick={() => set_outer(true)}>
            افتح
          </button>
          {outer ? (
            <Modal title="إلغاء الدين" onClose={() => set_outer(false)}>
              <button type="button" onClick={() => set_inner(true)}>
                اطلب موافقة
              </button>
            </Modal>
          ) : null}
          {inner ? (
            <Modal title="موافقة المدير" onClose={() => set_inner(false)}>
              <input aria-label="الرقم السري" />
            </Modal>
          ) : null}
        </>
      );
    }
    render(<Nested />);
    const opener = screen.getByRole('button', { name: 'افتح' });
    await userEvent.click(opener);
    const ask = screen.getByRole('button', { name: 'اطلب موافقة' });
    await userEvent.click(ask);
    expect(screen.getByRole('dialog', { name: 'موافقة المدير' })).toBeTruthy();

    await userEvent.keyboard('{Escape}');
    await waitFor(() => expect(screen.queryByRole('dialog', { name: 'موافقة المدير' })).toBeNull());
    await waitFor(() => expect(document.activeElement).toBe(ask));

    await userEvent.keyboard('{Escape}');
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    await waitFor(() => expect(document.activeElement).toBe(opener));
  });
});

function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((ok, bad) => {
    resolve = ok;
    reject = bad;
  });
  return { promise, resolve, reject };
}

describe('use_load', () => {
  it('drops a run that a newer one overtook', async () => {
    const runs = [deferred(), deferred()];
    let n = 0;
    const { result, rerender } = renderHook(({ q }) => use_load(() => runs[n++].promise, [q]), {
      wrapper: TestSession,
      initialProps: { q: 'a' },
    });
    rerender({ q: 'ab' });
    await act(async () => runs[1].resolve('new'));
    await act(async () => runs[0].resolve('old'));
    expect(result.current.data).toBe('new');
  });

  it('keeps the data on a failure and shows the error text', async () => {
    const answers = [async () => [1, 2], async () => Promise.reject(new Error('لا يوجد اتصال بالخادم'))];
    const { result } = renderHook(() => use_load(() => answers.shift()()), { wrapper: TestSession });
    await waitFor(() => expect(result.current.data).toEqual([1, 2]));
    await act(async () => result.current.reload());
    await waitFor(() => expect(result.current.error).toBe('لا يوجد اتصال بالخادم'));
    expect(result.current.data).toEqual([1, 2]);
  });

  it('reloads after a successful action anywhere', async () => {
    const loader = vi.fn(async () => 'x');
    const { result } = renderHook(() => ({ load: use_load(loader), action: use_action() }), {
      wrapper: TestSession,
    });
    await waitFor(() => expect(loader).toHaveBeenCalledTimes(1));
    await act(async () => result.current.action.run(async () => ({ id: 1 })));
    await waitFor(() => expect(loader).toHaveBeenCalledTimes(2));
    await act(async () => result.current.action.run(async () => Promise.reject(new Error('مرفوض'))));
    expect(result.current.action.error).toBe('مرفوض');
    expect(loader).toHaveBeenCalledTimes(2);
  });
});

function Chips({ options, start, clearable }) {
  const [value, set_value] = useState(start);
  return (
    <>
      <ChoiceChips value={value} onChange={set_value} options={options} clearable={clearable} />
      <output>{JSON.stringify(value)}</output>
    </>
  );
}

describe('ChoiceChips', () => {
  it.each([
    [[1, 2], 1, '1'],
    [[1, 2], '1', null],
    [['1', '2'], '1', '1'],
    [[{ value: 2, label: 'اثنان' }], 2, 'اثنان'],
  ])('options %j with value %j: chosen %s', (options, value, chosen) => {
    render(<Chips options={options} start={value} />);
    const pressed = screen.queryAllByRole('button', { pressed: true });
    expect(pressed.map((b) => b.textContent)).toEqual(chosen === null ? [] : [chosen]);
  });

  it.each([
    [true, '""'],
    [false, '"b"'],
  ])('a second click on the chosen chip, clearable %s, leaves %s', async (clearable, left) => {
    render(<Chips options={['a', 'b']} start="" clearable={clearable} />);
    await userEvent.click(screen.getByRole('button', { name: 'b' }));
    await userEvent.click(screen.getByRole('button', { name: 'b' }));
    expect(screen.getByRole('status').textContent).toBe(left);
  });
});

describe('Select', () => {
  it.each([
    ['', ['', 'a', 'b'], ''],
    ['اختر', ['', 'a', 'b'], ''],
    [undefined, ['a', 'b'], 'a'],
  ])('placeholder %j gives entries %j starting on %j', (placeholder, values, shown) => {
    render(<Select value={placeholder === undefined ? undefined : ''} onChange={() => {}} options={['a', 'b']} placeholder={placeholder} />);
    const select = screen.getByRole('combobox');
    expect(Array.from(select.options, (o) => o.value)).toEqual(values);
    expect(select.value).toBe(shown);
  });
});

const people = [
  { id: 3, name: 'علي حسن', active: true },
  { id: 5, name: 'سارة', active: false },
  { id: 7, name: 'مدير  المحل', active: true },
  { id: 9, name: 'مديرالمحل', active: true },
];

describe('PeoplePicker', () => {
  it('offers only active people, valued as text', async () => {
    expect(active_people_options(people).map((o) => o.value)).toEqual([3, 7, 9]);
    const changed = vi.fn();
    render(<PeoplePicker people={people} value="3" onChange={changed} />);
    expect(screen.getAllByRole('button').map((b) => b.textContent)).toEqual(['علي حسن', 'مدير  المحل', 'مديرالمحل']);
    expect(screen.getByRole('button', { pressed: true }).textContent).toBe('علي حسن');
    await userEvent.click(screen.getByRole('button', { name: 'مديرالمحل' }));
    expect(changed).toHaveBeenCalledWith('9');
  });

  it.each([
    ['only stopped people', [{ id: 5, name: 'سارة', active: false }], true],
    ['no people', [], true],
    ['a list still loading', undefined, false],
  ])('with %s shows the hint: %s', (_, list, hint) => {
    render(<PeoplePicker people={list} value="" onChange={() => {}} />);
    expect(Boolean(screen.queryByText('أضف الأسماء من الإعدادات ← الأشخاص'))).toBe(hint);
  });
});

describe('use_own_person_default', () => {
  function run(list, start) {
    const setter = vi.fn();
    const { rerender } = renderHook(({ l, v }) => use_own_person_default(l, v, setter), {
      wrapper: TestSession,
      initialProps: { l: undefined, v: start },
    });
    rerender({ l: list, v: start });
    return { setter, rerender };
  }

  it.each([
    ['the first person whose name matches without spaces', people, '', '7'],
    ['nobody when only a stopped person matches', [{ id: 2, name: 'مدير المحل', active: false }], '', null],
    ['nobody when a value is already set', people, '3', null],
  ])('chooses %s', (_, list, start, chosen) => {
    const { setter } = run(list, start);
    if (chosen === null) expect(setter).not.toHaveBeenCalled();
    else expect(setter).toHaveBeenCalledWith(chosen);
  });

  it('acts once per form: a cleared choice stays cleared', () => {
    const { setter, rerender } = run(people, '');
    rerender({ l: [...people], v: '' });
    expect(setter).toHaveBeenCalledTimes(1);
  });
});

describe('StatusBadge', () => {
  it.each([
    ['red', 'متأخر'],
    ['settled', 'مسدد'],
    ['unknown', 'unknown'],
  ])('%s reads %s', (status, text) => {
    const { container } = render(<StatusBadge status={status} />);
    expect(container.textContent).toBe(text);
    expect(container.firstChild.className).toBe(`badge badge-${status}`);
  });
});

describe('TableLabels', () => {
  it('copies the column heads into the body cells', () => {
    document.body.innerHTML = `<table class="list"><thead><tr><th> الاسم </th><th></th><th>المبلغ</th></tr></thead>
      <tbody><tr><td>علي</td><td>x</td><td>5</td></tr></tbody></table>`;
    label_table_cells();
    const cells = document.querySelectorAll('tbody td');
    expect(Array.from(cells, (c) => c.getAttribute('data-label'))).toEqual(['الاسم', null, 'المبلغ']);
    document.body.innerHTML = '';
  });
});

describe('ChunkedTable', () => {
  const head = (
    <thead>
      <tr>
        <th>الصنف</th>
      </tr>
    </thead>
  );
  const Rows = ({ n }) => (
    <ChunkedTable
      rows={Array.from({ length: n }, (_, i) => `صنف ${i + 1}`)}
      className="list"
      head={head}
      size={2}
      row={(name) => (
        <tr key={name}>
          <td>{name}</td>
        </tr>
      )}
      tail={
        <tr className="total">
          <td>المجموع</td>
        </tr>
      }
    />
  );

  it('draws every row in order in parts with their heads, the total row closing the last part, also after the list grows', async () => {
    const { container, rerender } = render(<Rows n={5} />);
    const tables = () => Array.from(container.querySelectorAll('.table-chunk table'));
    await waitFor(() => expect(tables()).toHaveLength(3));
    expect(tables().map((t) => Array.from(t.tBodies[0].rows, (r) => r.textContent))).toEqual([
      ['صنف 1', 'صنف 2'],
      ['صنف 3', 'صنف 4'],
      ['صنف 5', 'المجموع'],
    ]);
    expect(tables().every((t) => t.tHead.textContent === 'الصنف')).toBe(true);
    rerender(<Rows n={7} />);
    await waitFor(() => expect(container.querySelectorAll('tbody tr')).toHaveLength(8));
    expect(container.querySelector('.table-chunk-waiting')).toBeNull();
    expect(container.querySelector('tr.total').parentElement.rows).toHaveLength(2);
  });
});

describe('Modal.outside', () => {
  it('closes on a click outside the dialog', async () => {
    render(<ModalOwner />);
    await userEvent.click(screen.getByRole('button', { name: 'افتح' }));
    fireEvent.pointerDown(document.querySelector('.modal-back'));
    fireEvent.pointerUp(document.querySelector('.modal-back'));
    fireEvent.click(document.querySelector('.modal-back'));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
  });
});
