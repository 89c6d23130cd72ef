import { useState } from "react";
import { Tabs, TabsContent, TabsList, TabsTrigger } from "../core/ui/tabs";
import { PageLayout } from "../core/views/PageLayout";
import { BusinessInfoForm } from "./BusinessInfoForm";
import { ProductsTab } from "./ProductsTab";

export function BusinessSettingsPage() {
  const [tab, setTab] = useState("business-info");
  return (
    <div data-view="BusinessSettingsPage" className="h-full">
      <PageLayout title="Business Settings" description="Configure your company profile, products, and connected tools">
        <Tabs value={tab} onValueChange={setTab}>
          <TabsList>
            <TabsTrigger value="business-info">Business Info</TabsTrigger>
            <TabsTrigger value="products">Products</TabsTrigger>
            <TabsTrigger value="integrations">Integrations (coming soon)</TabsTrigger>
          </TabsList>
          <TabsContent value="business-info">
            <BusinessInfoForm />
          </TabsContent>
          <TabsContent value="products">
            <ProductsTab />
          </TabsContent>
          <TabsContent value="integrations">
            <p className="py-8 text-sm text-muted-foreground">Integrations (coming soon)</p>
          </TabsContent>
        </Tabs>
      </PageLayout>
    </div>
  );
}
