// The page's text: the legend, the figures of a point or a distance, the table of the worst
// distances, and the lists of findings and misplaced points. Functions of the data only; the
// page decides when to show them.
import {colours, flagOf, flagWords} from './drawing.js';
import {fixedAxes, pointPosition} from './data.js';
import {escapeHtml, formatNumber, formatSigned, pointName} from './format.js';

export const worstCount = 20;

function rgb(colour) {
    return 'rgb(' + colour.join(',') + ')';
}

function rows(pairs) {
    return '<table>' + pairs.filter(([, value]) => value !== null)
        .map(([name, value]) => '<tr><th>' + name + '</th><td>' + value + '</td></tr>').join('') + '</table>';
}

function numbers(values) {
    return Array.from(values, formatNumber).join(' &nbsp;');
}

// ---- Legend ------------------------------------------------------------------------------

// A colour bar from stops [colour, share of the bar] in order.
function bar(stops) {
    return '<div class="bar" style="background: linear-gradient(to right, ' +
        stops.map(([colour, at]) => rgb(colour) + ' ' + formatNumber(100 * at) + '%').join(', ') + ')"></div>';
}

// The share of an extended colour bar that its linear part takes, as in the picture.
const barInner = 2 / 3;

export function legendHtml(net, drawing) {
    const parts = [];
    if (drawing.mode === 'w') {
        const critical = net.meta.distancePrecision.critical;
        const scale = drawing.scales.w;
        parts.push('<div>|w|: the standardised residual</div>');
        if (scale.extended) {
            parts.push(bar([[colours.neutral, 0], [colours.wHigh, barInner], [colours.blunder, barInner],
                [colours.blunderFar, 1]]),
            '<div class="ends"><span>0</span><span class="at" style="left: ' + formatNumber(100 * barInner) + '%">' +
                formatNumber(critical) + '</span><span>' + formatNumber(scale.outer) + '</span></div>',
            '<div class="help">past the critical value, blunders darker by |w| on a log scale</div>');
        } else {
            parts.push(bar([[colours.neutral, 0], [colours.wHigh, 1]]),
                '<div class="ends"><span>0</span><span>' + formatNumber(critical) + '</span></div>');
        }
        parts.push('<div class="marks">' +
            swatch(colours.blunder, 'thick', flagWords.blunder + ' (|w| &gt; ' + formatNumber(critical) + ')') +
            swatch(colours.uncontrolled, 'thick', flagWords.uncontrolled) +
            swatch(colours.weak, 'thick', flagWords.weak) +
            (net.meta.misplaced.length > 0 ? swatch(colours.misplacedLink, 'thin', 'off because a misplaced point is') : '') +
            '</div>');
    } else {
        const range = drawing.range;
        const scale = drawing.scales.residual;
        const edge = scale.extended ? (1 - barInner) / 2 : 0;
        parts.push('<div>residual: fitted minus required length</div>',
            bar([...(edge > 0 ? [[colours.tooShortFar, 0]] : []), [colours.tooShort, edge], [colours.neutral, 0.5],
                [colours.tooLong, 1 - edge], ...(edge > 0 ? [[colours.tooLongFar, 1]] : [])]),
            '<div class="ends"><span>' + formatNumber(range > 0 ? -range : 0) + '</span><span>0</span><span>' +
                formatSigned(range) + '</span></div>',
            '<div class="ends"><span>blue: too short</span><span>red: too long</span></div>');
        if (scale.extended)
            parts.push('<div class="help">darker past &plusmn;' + formatNumber(scale.inner) +
                ' (the outlier limit), on a log scale</div>');
        const residuals = net.meta.residuals;
        if (residuals.outliers > 0)
            parts.push('<div>thick: outlier, |residual| &gt; ' + formatNumber(residuals.threshold) + '</div>');
    }
    parts.push('<div class="marks">' +
        '<span><span class="mark full"></span>fully fixed</span>' +
        '<span><span class="mark partial"></span>partly fixed</span>' +
        '<span><span class="mark free"></span>free</span></div>');
    const precision = net.meta.pointPrecision;
    if (precision)
        parts.push('<div>ellipsoids: ' + formatNumber(100 * precision.confidence) + '% confidence' +
            (precision.magnification !== 1 ? ', drawn ' + formatNumber(precision.magnification) + ' times their size' : '') +
            '</div>');
    if (net.meta.misplaced.length > 0)
        parts.push('<div>' + swatch(colours.misplaced, 'thick', 'ring: probably misplaced; diamond: where its own distances put it') + '</div>');
    parts.push('<div>axes: ' + formatNumber(drawing.axisLength) + ' long, from the low corner of the box</div>');
    return parts.join('');
}

function swatch(colour, shape, text) {
    return '<span><span class="mark ' + shape + '" style="background:' + rgb(colour) + '"></span>' + text + '</span>';
}

// ---- Figures -----------------------------------------------------------------------------

export function pointHtml(net, i) {
    const bits = net.fixed[i];
    const fixed = ['x', 'y', 'z'].filter((axis, j) => bits & (1 << j));
    const figures = [
        ['position', numbers(pointPosition(net, i))],
        ['fixed', fixedAxes(net, i) === 0 ? 'none' : fixed.join(', ')],
        ['distances', String(net.degree[i])],
    ];
    if (net.sigma) {
        const sigma = net.sigma.subarray(3 * i, 3 * i + 3);
        if (Array.from(sigma).every(Number.isFinite)) {
            const c = net.covariance.subarray(6 * i, 6 * i + 6);
            const confidence = formatNumber(100 * net.meta.pointPrecision.confidence) + '%';
            figures.push(['&sigma; x y z', numbers(sigma)],
                ['ellipsoid ' + confidence, numbers(net.semiAxes.subarray(3 * i, 3 * i + 3))],
                ['its axes', [0, 1, 2].map((axis) => '(' + numbers(net.directions.subarray(9 * i + 3 * axis, 9 * i + 3 * axis + 3)) + ')').join(' ')],
                ['covariance', numbers([c[0], c[1], c[2]]) + '<br>' + numbers([c[3], c[4]]) + '<br>' + formatNumber(c[5])]);
        } else {
            figures.push(['precision', 'not determined']);
        }
    }
    for (const entry of net.meta.misplaced)
        if (entry.point === i) figures.push(['misplaced', escapeHtml(entry.text) + '<br>its distances put it at ' + numbers([entry.x, entry.y, entry.z])]);
    return '<h3>Point ' + pointName(i) + '</h3>' + rows(figures);
}

export function distanceHtml(net, k) {
    const a = net.pairs[2 * k], b = net.pairs[2 * k + 1];
    const fitted = net.meta.resultPath ? 'fitted' : 'at the positions';
    const figures = [
        ['required', formatNumber(net.required[k])],
        [fitted, formatNumber(net.fitted[k])],
        ['residual', formatSigned(net.residual[k]) + (net.outlier[k] ? ' (outlier)' : '')],
    ];
    if (net.w) {
        figures.push(['r', formatNumber(net.redundancy[k])], ['w', formatSigned(net.w[k])],
            ['MDB', formatNumber(net.mdb[k])], ['flag', flagWords[flagOf(net, k)] || 'none']);
    }
    return '<h3>Distance ' + pointName(a) + '&ndash;' + pointName(b) + '</h3>' +
        '<div class="help">item ' + (k + 1) + ' of the file\'s distances</div>' + rows(figures);
}

export function findingHtml(net, f) {
    const finding = net.meta.findings[f];
    return '<h3>' + escapeHtml(finding.kind) + '</h3><p>' + escapeHtml(finding.subject) + ': ' +
        escapeHtml(finding.meaning) + '</p>' + (finding.count > 0 ? '<p class="help">' + finding.count +
        ' points ringed</p>' : '');
}

// ---- Lists -------------------------------------------------------------------------------

// The `count` drawn distances with the largest magnitude (|residual| or |w|, as the drawing
// colours them), largest first, file order among equal ones: the report's table.
export function worstDistances(net, drawing, count) {
    const best = [];
    const worse = (j, k) => {
        const mj = drawing.magnitude(j), mk = drawing.magnitude(k);
        return mj !== mk ? mj > mk : j < k;
    };
    for (const k of net.lines) {
        if (best.length === count && !worse(k, best[best.length - 1])) continue;
        let at = best.length === count ? best.length - 1 : best.length;
        best[at] = k;
        while (at > 0 && worse(best[at], best[at - 1])) {
            [best[at], best[at - 1]] = [best[at - 1], best[at]];
            --at;
        }
    }
    return best;
}

export function worstTableHtml(net, drawing, list) {
    const wMode = drawing.mode === 'w';
    const head = wMode ? ['pair', 'w', 'r', 'flag'] : ['pair', 'required', 'fitted', 'residual', ''];
    const body = list.map((k, row) => {
        const pair = pointName(net.pairs[2 * k]) + '&ndash;' + pointName(net.pairs[2 * k + 1]);
        const cells = wMode
            ? [pair, formatSigned(net.w[k]), formatNumber(net.redundancy[k]), flagOf(net, k) === 'none' ? '' : flagOf(net, k)]
            : [pair, formatNumber(net.required[k]), formatNumber(net.fitted[k]), formatSigned(net.residual[k]),
                net.outlier[k] ? 'outlier' : ''];
        return '<tr data-row="' + row + '">' + cells.map((cell) => '<td>' + cell + '</td>').join('') + '</tr>';
    });
    return '<thead><tr>' + head.map((name) => '<th>' + name + '</th>').join('') + '</tr></thead><tbody>' +
        body.join('') + '</tbody>';
}

export function findingsHtml(net) {
    if (net.meta.findings.length === 0) return '<li>none</li>';
    return net.meta.findings.map((finding, f) => '<li data-finding="' + f + '"><span class="kind">' +
        escapeHtml(finding.kind) + '</span> ' + escapeHtml(finding.subject) + ': ' + escapeHtml(finding.meaning) +
        '</li>').join('');
}

export function misplacedHtml(net) {
    return net.meta.misplaced.map((entry, row) => '<li data-row="' + row + '"><span class="kind">point ' +
        pointName(entry.point) + '</span> ' + escapeHtml(entry.text) + '</li>').join('');
}
