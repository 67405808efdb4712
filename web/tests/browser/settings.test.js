// The settings screen, in Chromium against a real dremo-server: the cards
// each role sees, the shop name, backups, the audit log, the clock
// confirmation and, inside the desktop program, the server address.
import { mkdirSync, writeFileSync, utimesSync } from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import { page_policy } from '../../scripts/serve.mjs';
import { add_user, browser_suite, call, fake_shell, manager, shot_path, start_pages } from '../support/browser.js';
import { hold_requests, sql } from '../support/shop-books.js';

const suite = browser_suite();

async function settings(front, token) {
  const opened = await suite.page(front, { token });
  await opened.page.goto(`${front.url}#/settings`);
  await opened.page.getByRole('heading', { name: 'حسابي' }).waitFor();
  return opened;
}

const card_titles = (page) => page.locator('.page .card > h3').allTextContents();
const card = (page, title) => page.locator('.card').filter({ has: page.getByRole('heading', { name: title, exact: true }) });

describe('Settings.cards', () => {
  it.each([
    ['viewer', ['حسابي']],
    ['supervisor', ['حسابي', 'الفريق', 'النسخ الاحتياطي', 'سجل العمليات (آخر 100) — لا يمكن تعديله أو حذفه']],
    [
      'admin',
      ['حسابي', 'المحل', 'الفريق', 'حالة النظام', 'النسخ الاحتياطي', 'تأكيد تاريخ الحاسبة', 'سجل العمليات (آخر 100) — لا يمكن تعديله أو حذفه'],
    ],
  ])('a %s sees %j', async (role, titles) => {
    const { server, front, token } = await suite.shop();
    const user = role === 'admin'
      ? { token }
      : await add_user(server, token, { username: 'u1', display_name: 'سارة', role, password: 'amber-lake-pillow-58' });
    const { page } = await settings(front, user.token);
    await expect.poll(() => card_titles(page)).toEqual(titles);
    if (role === 'admin') {
      await page.locator('.card h3').filter({ hasText: 'حالة النظام' }).waitFor();
      await page.getByText('الأجهزة المتصلة مؤخرًا').waitFor();
      await page.screenshot({ path: shot_path('settings.png'), fullPage: true });
    }
  });
});

describe('Settings.shop', () => {
  it('saves only after typing, shows a refusal under the name, and renames the side bar at once', async () => {
    const { server, front, token } = await suite.shop();
    const { page, sent } = await settings(front, token);
    const shop = card(page, 'المحل');
    const save = shop.getByRole('button', { name: 'حفظ' });
    const name = shop.locator('input[name=shop_name]');
    await name.waitFor();
    expect(await name.inputValue()).toBe(manager.shop_name);
    expect(await save.isDisabled()).toBe(true);

    await name.fill('   ');
    await save.click();
    await shop.locator('.field-bad .field-error').filter({ hasText: 'اسم المحل مطلوب' }).waitFor();
    await name.fill('  محل الأمل ');
    await shop.locator('input[name=shop_phone]').fill(' 0770 123 4567 ');
    await save.click();
    await page.getByText('تم حفظ اسم المحل').waitFor();
    expect(await page.locator('.side-shop').textContent()).toBe('محل الأمل');
    expect(await name.inputValue()).toBe('محل الأمل');
    expect(await save.isDisabled()).toBe(true);
    expect((await call(server, 'GET', '/api/shop', undefined, token)).body).toEqual({ name: 'محل الأمل', phone: '0770 123 4567' });
    expect(sent.filter((r) => r.method === 'PUT').map((r) => r.headers['idempotency-key'])).toEqual([undefined, undefined]);
  });
});

describe('Settings.backups', () => {
  it('lists the ten newest with their size in KB, and takes a copy now', async () => {
    const { server, front, token } = await suite.shop();
    const folder = path.join(server.data_dir, 'backups');
    mkdirSync(folder, { recursive: true });
    for (let i = 0; i < 12; i += 1) {
      const file = path.join(folder, `dremo-2026010${Math.floor(i / 10)}-00000${i % 10}-daily.db`);
      writeFileSync(file, Buffer.alloc(i === 11 ? 1536 : i === 10 ? 511 : 4096));
      const when = new Date(Date.UTC(2026, 0, 1, 8, i));
      utimesSync(file, when, when);
    }
    const { page, sent } = await settings(front, token);
    const backups = card(page, 'النسخ الاحتياطي');
    const rows = backups.locator('tbody tr');
    await rows.first().waitFor();
    expect(await rows.count()).toBe(10);
    expect(await rows.nth(0).innerText()).toMatch(/^dremo-20260101-000001-daily\.db\t2 KB\t/);
    expect(await rows.nth(1).innerText()).toMatch(/^dremo-20260101-000000-daily\.db\t0 KB\t/);
    expect(await rows.nth(2).innerText()).toMatch(/\t4 KB\t/);

    // A double click takes one copy: the button is disabled while it runs.
    const held = await hold_requests(page, '**/api/admin/backups');
    await backups.getByRole('button', { name: 'خذ نسخة الآن' }).dblclick();
    await held.release();
    const toast = page.getByText(/^تم أخذ نسخة: dremo-\d{8}-\d{6}-manual\.db$/);
    await toast.waitFor();
    const file = (await toast.textContent()).replace('تم أخذ نسخة: ', '');
    await expect.poll(() => rows.first().innerText()).toMatch(new RegExp(`^${file.replace(/\./g, '\\.')}\t`));
    expect(await rows.count()).toBe(10);
    expect(sent.filter((r) => r.method === 'POST' && r.path === '/api/admin/backups')).toHaveLength(1);
  });

  it('downloads a fresh copy in a plain browser, the server file byte for byte', async () => {
    const { server, front, token } = await suite.shop();
    const { page } = await settings(front, token);
    const backups = card(page, 'النسخ الاحتياطي');
    const download = page.waitForEvent('download');
    await backups.getByRole('button', { name: 'حفظ نسخة على فلاشة…' }).click();
    const got = await download;
    const file = got.suggestedFilename();
    await page.getByText(`تم حفظ النسخة: ${file}`).waitFor();
    const saved = await got.path();
    const { readFileSync } = await import('node:fs');
    expect(readFileSync(saved).equals(readFileSync(path.join(server.data_dir, 'backups', file)))).toBe(true);
    const reminders = await call(server, 'GET', '/api/reminders', undefined, token);
    expect(reminders.body.backup).toMatchObject({ days: 0, due: false });
  });
});

describe('Settings.audit', () => {
  it('opens an entry with its states: "—" for none, JSON indented, other text as it is', async () => {
    const { server, front, token } = await suite.shop();
    await call(server, 'POST', '/api/people', { name: 'علي' }, token);
    await call(server, 'PUT', '/api/shop', { name: 'محل الأمل', phone: '' }, token);
    // A line edited with another tool: its text is no JSON (and the chain breaks).
    sql(server, "DROP TRIGGER audit_log_no_update; UPDATE audit_log SET after = 'not {json' WHERE action = 'person.create'");
    const { page } = await settings(front, token);
    const log = card(page, 'سجل العمليات (آخر 100) — لا يمكن تعديله أو حذفه');
    const rows = log.locator('tbody tr');
    await rows.first().waitFor();
    expect(await rows.locator('td:nth-child(5)').allTextContents()).toEqual(['تعديل اسم المحل', 'شخص جديد', 'التشغيل الأول']);

    await rows.filter({ hasText: 'شخص جديد' }).click();
    const dialog = page.getByRole('dialog', { name: /^العملية \d+: شخص جديد$/ });
    expect(await dialog.locator('pre').allTextContents()).toEqual(['—', 'not {json']);
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });

    await rows.filter({ hasText: 'تعديل اسم المحل' }).click();
    const shop = page.getByRole('dialog', { name: /: تعديل اسم المحل$/ });
    expect(await shop.locator('pre').nth(1).textContent()).toBe('{\n  "name": "محل الأمل",\n  "phone": ""\n}');
    await page.keyboard.press('Escape');

    const status = card(page, 'حالة النظام');
    await status.getByText(/^خطأ في سجل التدقيق: سجل التدقيق مكسور عند القيد رقم \d+/).waitFor();
    expect(await status.locator('.warn').count()).toBe(2);
  });
});

describe('Settings.clock', () => {
  it('keeps the password after a refusal and empties it after the confirmation', async () => {
    const { server, front, token } = await suite.shop();
    const { page, sent } = await settings(front, token);
    const clock = card(page, 'تأكيد تاريخ الحاسبة');
    const confirm = clock.getByRole('button', { name: 'التاريخ صحيح' });
    const password = clock.getByLabel('كلمة مرور المدير');
    expect(await confirm.isDisabled()).toBe(true);
    expect(await clock.locator('strong').textContent()).toMatch(/^\d{2}\/\d{2}\/\d{4}, \d{2}:\d{2}:\d{2}$/);
    await password.fill('wrong-password');
    await confirm.click();
    await clock.locator('.form-error').filter({ hasText: 'كلمة المرور غير صحيحة' }).waitFor();
    expect(await password.inputValue()).toBe('wrong-password');
    await password.fill(manager.password);
    await confirm.click();
    await page.getByText('تم تأكيد التاريخ والوقت').waitFor();
    expect(await password.inputValue()).toBe('');
    const posts = sent.filter((r) => r.path === '/api/admin/clock/confirm');
    expect(posts.map((r) => r.headers['idempotency-key'])).toEqual([undefined, undefined]);
    const audit = await call(server, 'GET', '/api/audit?limit=1', undefined, token);
    expect(audit.body[0].action).toBe('clock.confirm');
  });
});

describe('Settings.desktop', () => {
  it('edits the server address and toasts the saved PDF, through the bridge only', async () => {
    const { server } = await suite.shop();
    const front = await start_pages(server, { policy: page_policy });
    const opened = await suite.page(front);
    const saved = [];
    const calls = await fake_shell(opened.page, server, {
      get_settings: () => ({ server_url: 'http://127.0.0.1:8787', allow_lan: false }),
      save_settings: ({ settings: s }) => {
        if (!/^https?:\/\/[^/]+:\d+$/.test(s.server_url)) throw new Error('عنوان الخادم يجب أن يكون مثل http://192.168.1.10:8787');
        saved.push(s);
        return null;
      },
      save_pdf: () => '/home/shop/Documents/الإعدادات.pdf',
    });
    const { page } = opened;
    await page.goto(front.url);
    await page.locator('input[name=username]').fill('manager');
    await page.locator('input[name=password]').fill(manager.password);
    await page.getByRole('button', { name: 'دخول', exact: true }).click();
    await page.locator('.sidebar').waitFor();
    await page.evaluate(() => {
      location.hash = '#/settings';
    });
    const address = card(page, 'عنوان الخادم');
    const url = address.locator('input[name=server_url]');
    await url.waitFor();
    await url.fill('192.168.1.10');
    await address.getByRole('button', { name: 'حفظ' }).click();
    await address.locator('.form-error').waitFor();
    expect(await url.inputValue()).toBe('192.168.1.10');
    await url.fill('http://192.168.1.10:8787');
    await address.getByRole('checkbox').check();
    await address.getByRole('button', { name: 'حفظ' }).click();
    await address.getByText('حُفظ. أعد تشغيل البرنامج إذا غيّرت خيار الشبكة.').waitFor();
    expect(saved).toEqual([{ server_url: 'http://192.168.1.10:8787', allow_lan: true }]);

    await page.getByRole('button', { name: 'طباعة PDF' }).click();
    await page.getByText('تم حفظ الملف: /home/shop/Documents/الإعدادات.pdf').waitFor();
    expect(calls.filter((c) => c.cmd === 'save_pdf')).toHaveLength(1);
    expect(opened.sent).toEqual([]);
  });
});
