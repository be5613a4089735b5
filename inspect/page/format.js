// Numbers and text as the page shows them.

// A number with six significant digits, as the report prints it ("%.6g"): 1234.57, 0.00123,
// 1.5e-07; "undefined", as the report says, for a value that is not finite.
export function formatNumber(value) {
    if (!Number.isFinite(value)) return 'undefined';
    if (value === 0) return '0';
    const exponent = Math.floor(Math.log10(Math.abs(Number(value.toPrecision(6)))));
    if (exponent < -4 || exponent >= 6) {
        const [mantissa, power] = value.toExponential(5).split('e');
        const sign = power[0] === '-' ? '-' : '+';
        const digits = power.replace(/^[+-]/, '').padStart(2, '0');
        return trimZeros(mantissa) + 'e' + sign + digits;
    }
    return trimZeros(value.toFixed(Math.max(0, 5 - exponent)));
}

function trimZeros(text) {
    return text.includes('.') ? text.replace(/0+$/, '').replace(/\.$/, '') : text;
}

// A signed number: "+0.25", "-0.3", "0".
export function formatSigned(value) {
    const text = formatNumber(value);
    return value > 0 && Number.isFinite(value) ? '+' + text : text;
}

// A round length (1, 2 or 5 times a power of ten) no longer than `most`; 0 when `most` is not
// a positive finite number. The same rule as roundNumberAtMost in inspect/outputs/ellipsoids.cpp.
export function roundLength(most) {
    if (!(most > 0) || !Number.isFinite(most)) return 0;
    const power = Math.pow(10, Math.floor(Math.log10(most)));
    for (const step of [5, 2, 1])
        if (step * power <= most * (1 + 1e-12)) return step * power;
    return power;
}

// Text for HTML: markup characters escaped.
export function escapeHtml(text) {
    return String(text).replace(/[&<>"]/g, (ch) => ({'&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;'})[ch]);
}

// The one-based number a user knows a point by.
export function pointName(index) {
    return String(index + 1);
}
