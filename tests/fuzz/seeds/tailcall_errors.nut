function inner(x) { return x + 1 }
function thrower() { throw "t" }
function run(s) { return compilestring(s)() }
try { run("return inner()") } catch (e) { print(e) }
try { run("return thrower()") } catch (e) { print(e) }
try { compilestring("local t = inner(1); throw t")() } catch (e) { print(e) }
function deep(n) { return n == 0 ? run("return inner()") : 1 + deep(n - 1) }
try { deep(30) } catch (e) { print(e) }
run("return thrower()")
