// My account: password, PIN, signing out everywhere, the recovery code and
// the manager's account recovery, in Chromium against a real dremo-server.
import { describe, expect, it } from 'vitest';
import { add_user, browser_suite, call, manager, shot_path, sign_in } from '../support/browser.js';

const suite = browser_suite();
const shop = () => suite.shop();

async function settings(front, token) {
  const opened = await suite.page(front, { token });
  await opened.page.goto(`${front.url}#/settings`);
  await opened.page.getByRole('heading', { name: 'حسابي' }).waitFor();
  return opened;
}

describe('MyAccount.password', () => {
  it('refuses a mismatch in the page, shows the server refusal, then changes it', async () => {
    const { server, front, token } = await shop();
    const { page, sent } = await settings(front, token);
    await page.getByRole('button', { name: 'تغيير كلمة المرور' }).click();
    const dialog = page.getByRole('dialog', { name: 'تغيير كلمة المرور' });
    const save = dialog.getByRole('button', { name: 'حفظ كلمة المرور' });
    expect(await save.isDisabled()).toBe(true);

    await dialog.locator('input[name=current]').fill(manager.password);
    await dialog.locator('input[name=new]').fill('silver-orchard-bell-64');
    await save.click();
    await dialog.getByRole('alert').filter({ hasText: 'كلمتا المرور الجديدتان غير متطابقتين' }).waitFor();
    expect(sent.filter((r) => r.path === '/api/me/password')).toEqual([]);

    await dialog.locator('input[name=current]').fill('not-my-password');
    await dialog.locator('input[name=confirm]').fill('silver-orchard-bell-64');
    await save.click();
    await dialog.getByRole('alert').filter({ hasText: 'كلمة المرور الحالية غير صحيحة' }).waitFor();
    expect(await dialog.locator('input[name=new]').inputValue()).toBe('silver-orchard-bell-64');

    await dialog.locator('input[name=current]').fill(manager.password);
    await save.click();
    await page.getByText('تم تغيير كلمة المرور، وخرجت أجهزتك الأخرى.').waitFor();
    expect(await dialog.count()).toBe(0);
    expect(await sign_in(server, 'manager', 'silver-orchard-bell-64')).toMatch(/^[0-9a-f]{64}$/);

    await page.getByRole('button', { name: 'تغيير كلمة المرور' }).click();
    expect(await page.getByText('تم تغيير كلمة المرور، وخرجت أجهزتك الأخرى.').count()).toBe(0);
  });
});

describe('MyAccount.pin', () => {
  it('cleans the PIN as typed, shows the rules, saves and removes it', async () => {
    const { server, front, token } = await shop();
    const { page } = await settings(front, token);
    await page.getByRole('button', { name: 'الرقم السري' }).click();
    const dialog = page.getByRole('dialog', { name: 'الرقم السري' });
    await dialog.waitFor();
    await page.waitForTimeout(300);
    await page.screenshot({ path: shot_path('account-pin-dialog.png') });
    const save = dialog.getByRole('button', { name: 'حفظ الرقم السري' });
    const remove = dialog.getByRole('button', { name: 'إزالة الرقم' });
    const pin = dialog.locator('input[name=new-pin]');
    expect(await page.evaluate(() => document.activeElement.name)).toBe('pin-password');

    await pin.click();
    await page.keyboard.type('١٢٣ab۴٥٦٧');
    expect(await pin.inputValue()).toBe('123456');
    expect([await save.isDisabled(), await remove.isDisabled()]).toEqual([true, true]);
    await dialog.locator('input[name=pin-password]').fill(manager.password);
    expect([await save.isDisabled(), await remove.isDisabled()]).toEqual([false, false]);
    await save.click();
    await dialog.getByRole('alert').filter({ hasText: 'الرقم السري سهل التخمين (أرقام متسلسلة)؛ اختر 6 أرقام مختلفة' }).waitFor();

    await pin.fill('4829');
    expect(await save.isDisabled()).toBe(true);
    await pin.fill('482916');
    await save.click();
    await page.getByText('تم حفظ الرقم السري.').waitFor();
    const names = await call(server, 'GET', '/api/login/names');
    expect(names.body.map((n) => n.display_name)).toEqual([manager.display_name]);

    await page.getByRole('button', { name: 'الرقم السري' }).click();
    expect(await page.getByText('تم حفظ الرقم السري.').count()).toBe(0);
    await dialog.locator('input[name=pin-password]').fill(manager.password);
    await dialog.getByRole('button', { name: 'إزالة الرقم' }).click();
    await page.getByText('أُزيل الرقم السري؛ الدخول بكلمة المرور فقط.').waitFor();
    expect((await call(server, 'GET', '/api/login/names')).body).toEqual([]);
  });
});

describe('MyAccount.sign out everywhere', () => {
  it.each([
    ['dismissed', false],
    ['accepted', true],
  ])('asks first; %s', async (_, accept) => {
    const { server, front, token } = await shop();
    const other = await sign_in(server, 'manager', manager.password);
    const { page, sent } = await settings(front, token);
    const asked = [];
    page.on('dialog', (d) => {
      asked.push(d.message());
      if (accept) d.accept();
      else d.dismiss();
    });
    await page.getByRole('button', { name: 'خروج من كل الأجهزة' }).click();
    if (accept) {
      await page.getByText('تسجيل الدخول').waitFor();
      expect(await page.evaluate(() => sessionStorage.getItem('dremo_token'))).toBeNull();
    } else {
      await page.waitForTimeout(300);
    }
    expect(asked).toEqual(['الخروج من كل الأجهزة، ومنها هذا الجهاز؟']);
    expect(sent.filter((r) => r.path === '/api/me/logout-all')).toHaveLength(accept ? 1 : 0);
    expect((await call(server, 'GET', '/api/me', undefined, other)).status).toBe(accept ? 401 : 200);
  });
});

describe('MyAccount.recovery code', () => {
  it('offers a new code to the manager only, busy while it is made', async () => {
    const { server, front, token } = await shop();
    const omar = await add_user(server, token, {
      username: 'omar', display_name: 'عمر', role: 'supervisor', password: 'amber-lake-pillow-58',
    });
    const supervisor_page = await settings(front, omar.token);
    expect(await supervisor_page.page.getByRole('button', { name: 'رمز استرداد جديد' }).count()).toBe(0);

    const { page } = await settings(front, token);
    await page.getByRole('button', { name: 'رمز استرداد جديد' }).click();
    const dialog = page.getByRole('dialog', { name: 'رمز استرداد جديد' });
    const make = dialog.getByRole('button', { name: 'إنشاء رمز جديد' });
    expect(await make.isDisabled()).toBe(true);
    await dialog.locator('input[name=password]').fill('wrong-password');
    await make.click();
    await dialog.getByRole('alert').filter({ hasText: 'كلمة المرور غير صحيحة' }).waitFor();

    let release;
    await page.route('**/api/admin/recovery-code', async (route) => {
      await new Promise((r) => {
        release = r;
      });
      await route.continue();
    });
    await dialog.locator('input[name=password]').fill(manager.password);
    await make.click();
    await page.waitForFunction(() =>
      [...document.querySelectorAll('button')].some((b) => b.textContent === 'إنشاء رمز جديد' && b.disabled),
    );
    while (!release) await new Promise((r) => setTimeout(r, 20));
    release();
    const shown = page.getByRole('dialog', { name: 'رمز الاسترداد الجديد' });
    await shown.getByText('الرمز القديم لم يعد يعمل. احفظ هذا مكانه:').waitFor();
    expect(await shown.locator('.recovery-code').textContent()).toMatch(/^[A-Z2-9]{5}(-[A-Z2-9]{5}){3}$/);
  });

  it('recovers the manager account with the code typed small and without dashes', async () => {
    const { server, front, code } = await shop();
    const { page, sent } = await suite.page(front);
    await page.goto(front.url);
    await page.getByRole('button', { name: 'نسيت كلمة المرور؟' }).click();
    await page.getByRole('heading', { name: 'استعادة حساب المدير' }).waitFor();
    const recover = page.getByRole('button', { name: 'استعادة الحساب' });
    expect(await recover.isDisabled()).toBe(true);

    await page.locator('input[name=username]').fill('manager');
    await page.locator('input[name=code]').fill(code.replaceAll('-', '').toLowerCase());
    await page.locator('input[name=new_password]').fill('copper-meadow-lamp-29');
    await page.locator('input[name=confirm]').fill('copper-meadow-lamp-2');
    await recover.click();
    await page.getByRole('alert').filter({ hasText: 'كلمتا المرور غير متطابقتين' }).waitFor();
    expect(sent.filter((r) => r.path === '/api/recover')).toEqual([]);

    await page.locator('input[name=confirm]').fill('copper-meadow-lamp-29');
    await recover.click();
    await page.getByRole('heading', { name: 'رمز الاسترداد' }).waitFor();
    const fresh = await page.locator('.recovery-code').textContent();
    expect(fresh).not.toBe(code);
    await page.getByRole('checkbox').check();
    await page.getByRole('button', { name: 'متابعة' }).click();
    await page.locator('.sidebar').getByText('محل النور').waitFor();
    expect(await sign_in(server, 'manager', 'copper-meadow-lamp-29')).toMatch(/^[0-9a-f]{64}$/);

    // The old code no longer works.
    const again = await call(server, 'POST', '/api/recover', {
      username: 'manager', code, new_password: 'another-good-phrase-11', device: 't',
    });
    expect(again.status).toBe(422);
  });

  it('goes back to the sign-in form from the recovery form', async () => {
    const { front } = await shop();
    const opened = await suite.page(front);
    await opened.page.goto(front.url);
    await opened.page.getByRole('button', { name: 'نسيت كلمة المرور؟' }).click();
    await opened.page.getByRole('button', { name: 'رجوع لتسجيل الدخول' }).click();
    await opened.page.getByText('تسجيل الدخول').waitFor();
  });
});
