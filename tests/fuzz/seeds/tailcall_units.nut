function inner(x) { return x + 1 }
function run(s) { return compilestring(s)() }
print(run("local a = 1, b = 2, c = 3; return inner(a);"))
print(run("return compilestring(\"return inner(5)\")()"))
function count(n) { if (n == 0) return "done"; return compilestring("return count(" + (n - 1) + ")")() }
print(count(20))
local unit = compilestring("return inner(vargv[0])")
print(unit.call(this, 1) + unit.pcall(this, 2) + unit.acall([this, 3]))
local m = [1, 2].map(compilestring("return inner(vargv[0])"))
local a = [3, 1, 2]; a.sort(compilestring("return vargv[0] <=> vargv[1]"))
class C { v = 9 } print(run("return C()").v + run("return inner.call(this, 7)"))
