// The interface inside the desktop program (its bridge stood in for by the
// test, the page under the real page policy): the device name at sign-in, the
// update prompt, and the server address form when the server is unreachable.
import { describe, expect, it } from 'vitest';
import { page_policy } from '../../scripts/serve.mjs';
import { browser_suite, fake_shell, manager, start_pages } from '../support/browser.js';

const suite = browser_suite();

async function desktop_page(commands) {
  const { server } = await suite.shop();
  const front = await start_pages(server, { policy: page_policy });
  const opened = await suite.page(front);
  const calls = await fake_shell(opened.page, server, commands);
  await opened.page.goto(front.url);
  return { ...opened, calls, server, direct: () => opened.sent };
}

async function sign_in_page(page) {
  await page.locator('input[name=username]').fill('manager');
  await page.locator('input[name=password]').fill(manager.password);
  await page.getByRole('button', { name: 'دخول', exact: true }).click();
  await page.locator('.sidebar').waitFor();
}

describe('Desktop.pdf', () => {
  it('saves the page as a PDF named by shop, page and day, and marks the export', async () => {
    const answers = ['/home/shop/Documents/محل النور - الرئيسية.pdf', null];
    const { page, calls } = await desktop_page({ save_pdf: () => answers.shift() });
    await sign_in_page(page);
    const today = await page.evaluate(() => {
      const d = new Date();
      return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
    });
    const exports = () => calls.filter((c) => c.cmd === 'api' && c.args.path === '/api/reminders/export');

    await page.getByRole('button', { name: 'طباعة PDF' }).click();
    await page.getByText('تم حفظ الملف: /home/shop/Documents/محل النور - الرئيسية.pdf').waitFor();
    expect(calls.find((c) => c.cmd === 'save_pdf').args).toEqual({ name: `محل النور - أهلًا ${manager.display_name} - ${today}` });
    await expect.poll(() => exports().length).toBe(1);
    expect(exports()[0].args).toMatchObject({ method: 'POST', body: {} });

    // A cancelled save dialog shows nothing and marks nothing.
    await page.getByRole('button', { name: 'طباعة PDF' }).click();
    await expect.poll(() => calls.filter((c) => c.cmd === 'save_pdf').length).toBe(2);
    await page.waitForTimeout(300);
    expect(exports()).toHaveLength(1);
    expect(await page.locator('.toast').count()).toBe(1);
  });
});

describe('Desktop.sign-in', () => {
  it('names the computer, and offers the update only after a yes', async () => {
    const answers = [];
    const { page, calls, direct } = await desktop_page({
      device_name: () => 'SHOP-PC',
      check_update: () => ({ version: '0.4.0', notes: '- **طباعة أسرع:** للوصل\n- **بحث أوضح**' }),
      install_update: () => null,
    });
    page.on('dialog', (d) => {
      answers.push(d.message());
      if (answers.length === 1) d.dismiss();
      else d.accept();
    });
    await sign_in_page(page);
    const prompt = page.getByRole('region', { name: 'تحديث جديد' });
    await prompt.waitFor();
    expect(await prompt.textContent()).toContain('الإصدار 0.4.0 جاهز للتثبيت');
    expect(await prompt.textContent()).toContain('الجديد فيه: طباعة أسرع، بحث أوضح.');
    const login = calls.find((c) => c.cmd === 'api' && c.args.path === '/api/login');
    expect(login.args.body.device).toBe('SHOP-PC');

    await prompt.getByRole('button', { name: 'ثبّت الآن' }).click();
    await page.waitForTimeout(200);
    expect(calls.filter((c) => c.cmd === 'install_update')).toEqual([]);
    await prompt.getByRole('button', { name: 'ثبّت الآن' }).click();
    await expect.poll(() => calls.filter((c) => c.cmd === 'install_update').length).toBe(1);
    const token = await page.evaluate(() => sessionStorage.getItem('dremo_token'));
    expect(calls.find((c) => c.cmd === 'install_update').args).toEqual({ token });
    expect(answers[0]).toBe('سيُغلق البرنامج دقيقة ويُثبَّت الإصدار 0.4.0 ثم يفتح من جديد. أكمل البيع المفتوح أولًا. ثبّت الآن؟');

    await prompt.getByRole('button', { name: 'لاحقًا' }).click();
    await prompt.waitFor({ state: 'detached' });
    expect(direct()).toEqual([]);
  });

  it('offers the server address on the sign-in screen while the server cannot be reached', async () => {
    const saved = [];
    const { page, direct } = await desktop_page({
      api: () => Promise.reject('لا يوجد اتصال بالخادم'),
      get_settings: () => ({ server_url: 'http://127.0.0.1:8787', allow_lan: false }),
      save_settings: ({ settings }) => {
        saved.push(settings);
        return null;
      },
    });
    await page.getByText('لا يوجد اتصال بالخادم — لا يمكن الحفظ حتى يعود الاتصال').waitFor();
    const address = page.locator('input[name=server_url]');
    await address.waitFor();
    expect(await address.inputValue()).toBe('http://127.0.0.1:8787');
    await address.fill('http://192.168.1.10:8787');
    await page.getByRole('checkbox').check();
    await page.getByRole('button', { name: 'حفظ' }).click();
    await page.getByText('حُفظ. أعد تشغيل البرنامج إذا غيّرت خيار الشبكة.').waitFor();
    expect(saved).toEqual([{ server_url: 'http://192.168.1.10:8787', allow_lan: true }]);
    expect(direct()).toEqual([]);
  });
});
