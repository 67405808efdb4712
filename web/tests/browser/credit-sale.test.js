// Credit sales in real Chromium against a real dremo-server: adding to an
// open debt with its preview, a new separate debt with its plan, a customer
// made in place, and a refusal that leaves nothing behind.
import { describe, expect, it } from 'vitest';
import { call } from '../support/browser.js';
import { add_customer, add_item, add_person, get, posts_to, shop_for_file } from '../support/shop-data.js';

async function open_debt(server, token, customer_id, kind, total) {
  const made = await call(server, 'POST', '/api/debts', { customer_id, total, kind, description: '', plan: 'open' }, token);
  if (made.status !== 200) throw new Error(JSON.stringify(made.body));
  return made.body;
}

const shop = shop_for_file(async (server, token) => {
  const customer = await add_customer(server, token, 'حسين علي', '07701234567');
  return {
    item: await add_item(server, token, { name: 'سماعة بلوتوث', quantity: 50, unit_cost: 10000, sale_price: 30000 }),
    seller: await add_person(server, token, 'مرتضى'),
    customer,
    first: await open_debt(server, token, customer.id, 'موبايل', 200000),
    second: await open_debt(server, token, customer.id, 'عطور', 50000),
  };
});

async function credit_sale(quantity = 1) {
  const opened = await shop.open('sales');
  const { page } = opened;
  await page.locator('input[name=sale_search]').fill('سماعة');
  await page.locator('.pick', { hasText: 'سماعة بلوتوث' }).click();
  if (quantity !== 1) await page.locator('input[name=quantity]').fill(String(quantity));
  await page.getByRole('button', { name: 'آجل (دين على الزبون)' }).click();
  return opened;
}

async function choose_customer(page, text, name) {
  await page.locator('input[name=credit_customer_search]').fill(text);
  await page.locator('.pick', { hasText: name }).click();
}

const invoice_bodies = (sent) => posts_to(sent, '/api/sales/invoice').map((r) => JSON.parse(r.body));

describe('CreditSale.existing_debt', () => {
  it('preselects the first open debt, previews the addition and adds the sale with the cash paid now', async () => {
    const { page, sent } = await credit_sale(2);
    await choose_customer(page, '0770', 'حسين علي');
    const chips = page.getByRole('group', { name: 'على أي دين؟' }).locator('.chip');
    await chips.first().waitFor();
    expect(await chips.allTextContents()).toEqual([
      'إضافة على دينه: موبايل (الباقي 200,000)',
      'إضافة على دينه: عطور (الباقي 50,000)',
      'دين جديد منفصل',
    ]);
    expect(await chips.first().getAttribute('aria-pressed')).toBe('true');
    const preview = page.locator('.preview-lines');
    await preview.waitFor();
    expect(await preview.textContent()).toContain('الباقي كان 200,000 د.ع، يصير 260,000 د.ع');
    const previews = posts_to(sent, `/api/debts/${shop.first.id}/preview`);
    expect(JSON.parse(previews.at(-1).body)).toEqual({ kind: 'addition', amount: 60000 });

    await page.locator('input[name=credit_paid_now]').fill('10000');
    await page.getByRole('button', { name: 'حفظ البيع والدين' }).click();
    const receipt = page.locator('#receipt');
    await receipt.waitFor();
    expect(invoice_bodies(sent)[0]).toMatchObject({
      payment: 'credit',
      customer_id: shop.customer.id,
      new_customer: null,
      add_to_debt_id: shop.first.id,
      new_debt: null,
      paid_now: 10000,
    });
    expect(await receipt.innerText()).toContain('آجل على حساب العميل · الواصل الآن 10,000 د.ع');
    expect(await receipt.innerText()).toContain('العميل: حسين علي');
    const debt = await get(shop.server, shop.token, `/api/debts/${shop.first.id}`);
    expect(debt.remaining).toBe(250000);

    await page.getByRole('button', { name: 'إغلاق', exact: true }).last().click();
    await page.waitForFunction((id) => window.location.hash === `#/debts/${id}`, shop.first.id);
  });

  it('brings the terms and the plan preview for a new separate debt, with the seller as its giver', async () => {
    const { page, sent } = await credit_sale(4);
    await choose_customer(page, 'حسين', 'حسين علي');
    await page.getByRole('button', { name: 'دين جديد منفصل' }).click();
    expect(await page.locator('input[name=credit_monthly]').count()).toBe(1);
    expect(await page.locator('.preview-lines').count()).toBe(0);
    await page.locator('input[name=credit_down_payment]').fill('20000');
    await page.locator('input[name=credit_monthly]').fill('25000');
    await page.locator('input[name=credit_first]').fill('2027-03');
    const preview = page.locator('.preview-lines');
    await preview.waitFor();
    // 120,000 − 20,000 down = 100,000 over four months of 25,000.
    expect(await preview.textContent()).toBe('الباقي 100,000 د.ع على 4 أشهر');
    await page.getByRole('button', { name: 'مرتضى' }).click();
    await page.getByRole('button', { name: 'حفظ البيع والدين' }).click();
    await page.locator('#receipt').waitFor();
    expect(invoice_bodies(sent)[0]).toMatchObject({
      customer_id: shop.customer.id,
      add_to_debt_id: null,
      paid_now: 0,
      new_debt: {
        down_payment: 20000, giver_id: shop.seller.id, plan: 'installments', monthly: 25000,
        alert_day: 25, due_day: 27, first_year: 2027, first_month: 3,
      },
    });
  });
});

describe('CreditSale.new_customer', () => {
  it('makes the customer in place from the typed name and opens an open-account debt', async () => {
    const { page, sent } = await credit_sale();
    await page.locator('input[name=credit_customer_search]').fill('زينب كاظم');
    await page.getByRole('button', { name: '+ زبون جديد' }).click();
    expect(await page.locator('input[name=credit_customer_name]').inputValue()).toBe('زينب كاظم');
    expect(await page.evaluate(() => document.activeElement.name)).toBe('credit_customer_name');
    await page.locator('input[name=credit_customer_phone]').fill('07809876543');
    await page.getByRole('button', { name: 'على الحساب (بلا أقساط)' }).click();
    await page.getByRole('button', { name: 'حفظ البيع والدين' }).click();
    await page.locator('#receipt').waitFor();
    expect(invoice_bodies(sent)[0]).toMatchObject({
      customer_id: null,
      new_customer: { name: 'زينب كاظم', phone: '07809876543' },
      add_to_debt_id: null,
      new_debt: { plan: 'open', due_date: null, down_payment: 0, giver_id: null },
    });
    const found = await get(shop.server, shop.token, `/api/customers?q=${encodeURIComponent('زينب')}`);
    expect(found).toHaveLength(1);
  });

  it('leaves no customer and no debt after a refused sale, and shows the text under its field', async () => {
    const customers = (await get(shop.server, shop.token, '/api/customers')).length;
    const debts = (await get(shop.server, shop.token, '/api/debts?status=all')).length;
    const { page, sent } = await credit_sale();
    await page.getByRole('button', { name: 'حفظ البيع والدين' }).click();
    await page.locator('.form-error').waitFor();
    expect(await page.locator('.form-error').textContent()).toBe('اختر الزبون للبيع بالآجل');
    expect(invoice_bodies(sent)).toHaveLength(0);

    await page.getByRole('button', { name: '+ زبون جديد' }).click();
    await page.locator('input[name=credit_customer_name]').fill('عباس');
    await page.locator('input[name=credit_down_payment]').fill('40000');
    await page.getByRole('button', { name: 'حفظ البيع والدين' }).click();
    await page.waitForFunction(() => document.querySelector('.form-error')?.textContent.includes('الدفعة الأولى'));
    expect(await page.locator('.field-bad input[name=credit_down_payment]').count()).toBe(1);
    expect(invoice_bodies(sent)).toHaveLength(1);
    expect((await get(shop.server, shop.token, '/api/customers')).length).toBe(customers);
    expect((await get(shop.server, shop.token, '/api/debts?status=all')).length).toBe(debts);
    expect((await get(shop.server, shop.token, `/api/items?q=${encodeURIComponent('سماعة')}`))[0].quantity).toBe(
      shop.item.quantity - 2 - 4 - 1,
    );
  });

  it('sends a cash sale without credit fields after the credit block was filled in', async () => {
    const { page, sent } = await credit_sale();
    await page.getByRole('button', { name: '+ زبون جديد' }).click();
    await page.locator('input[name=credit_customer_name]').fill('سجاد');
    await page.getByRole('button', { name: 'نقد', exact: true }).click();
    await page.getByRole('button', { name: 'حفظ البيع', exact: true }).click();
    await page.locator('#receipt').waitFor();
    const body = invoice_bodies(sent)[0];
    expect(Object.keys(body).sort()).toEqual(['lines', 'note', 'paid_now', 'payment', 'seller_id']);
    expect(body).toMatchObject({ payment: 'cash', paid_now: 0 });
  });
});
