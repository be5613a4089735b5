// Links the page's modules, which stand in the page as inert script text, and starts the last.
// A module names each one before it as "./<file name>"; those names become blob URLs of the
// linked texts, so the page runs from a file, with no server and nothing else to fetch.
(function () {
    'use strict';
    function fail(error) {
        const status = document.getElementById('status');
        status.className = 'failed';
        status.textContent = 'The page could not start (' + error + '). It needs a browser ' +
            'with JavaScript modules and WebGL 2.';
        console.error(error);
    }
    try {
        const linked = [];
        let entry = null;
        for (const element of document.querySelectorAll('script[data-module]')) {
            let text = element.textContent;
            for (const [name, url] of linked)
                for (const quote of ['"', "'"])
                    text = text.split(quote + './' + name + quote).join('"' + url + '"');
            entry = URL.createObjectURL(new Blob([text], {type: 'text/javascript'}));
            linked.push([element.getAttribute('data-module'), entry]);
        }
        import(entry).then(function (page) {
            return page.start();
        }).catch(fail);
    } catch (error) {
        fail(error);
    }
})();
