// The password rule as every new-password field shows it.
export const PASSWORD_HINT = '8 أحرف على الأقل، ولا تكون شائعة أو تشبه اسمك. مثال جيد: نخلة\u2011قمر\u201137';
